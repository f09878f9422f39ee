// SmallestPairsOfEightGroups (ChromaChoice.h) on AVX2 and AVX-512F gathers:
// each pixel's key (rank << 16 | pair) eight or sixteen lanes at a time, the
// smallest of each group's by lanes. The bodies are built with their set's
// flags in files of their own (ChromaKeysAvx2.cpp, ChromaKeysAvx512.cpp);
// call them only where the processor has the set. The rank table must hold
// one entry beyond the last pair's (a gather reads four bytes a rank).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>
#include <cstdint>

namespace vltool::detail {

// The pairs (Cr + 256 Cb) of eight groups `1 << shiftX` (1 or 2) pixels wide
// from xBegin, of `rows` (1 to 4) rendered rows: groups 0..3 in `low`, 4..7
// in `high`, a pair to a 32-bit lane.
void SmallestPairsOfEightGroupsAvx2(const unsigned char* const* rendered, int32_t rows,
                                    int32_t xBegin, int shiftX, const uint16_t* ranks,
                                    __m128i& low, __m128i& high) noexcept;
void SmallestPairsOfEightGroupsAvx512(const unsigned char* const* rendered, int32_t rows,
                                      int32_t xBegin, int shiftX, const uint16_t* ranks,
                                      __m128i& low, __m128i& high) noexcept;

// A block's choices on those sets, for the band kernels (BandKernelsBody.h's RankKeys).
struct Avx2Keys {
  template <typename L, int kShiftX, int kRows>
  static void Choose(const std::array<const unsigned char*, 4>& rendered, int32_t xBegin,
                     const uint16_t* ranks, __m128i& low, __m128i& high) {
    SmallestPairsOfEightGroupsAvx2(rendered.data(), kRows, xBegin, kShiftX, ranks, low, high);
  }
};
struct Avx512Keys {
  template <typename L, int kShiftX, int kRows>
  static void Choose(const std::array<const unsigned char*, 4>& rendered, int32_t xBegin,
                     const uint16_t* ranks, __m128i& low, __m128i& high) {
    SmallestPairsOfEightGroupsAvx512(rendered.data(), kRows, xBegin, kShiftX, ranks, low, high);
  }
};

}  // namespace vltool::detail
#endif
