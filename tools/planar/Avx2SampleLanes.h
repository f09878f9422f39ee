// The members of Sse2SampleLanes.h that the wide bodies of the frame and
// shared-chroma kernels use, on eight AVX2 lanes (isa/Avx2Lanes.h's floats
// and 32-byte registers of integers). Each moves, compares or converts the
// bits exactly; nothing is rounded but by the truncation the reference does
// too. Include it only in a file built with AVX2 enabled (-mavx2, never
// -mfma).
#pragma once

#include <cstdint>
#include <cstring>

#include "isa/Avx2Lanes.h"

namespace vltool::detail {

struct Avx2SampleLanes : Avx2Lanes {
  using I = __m256i;
  static constexpr int32_t kBytes = 32;

  static I LoadBytes(const void* p) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  static void StoreBytes(void* p, I v) noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
  }
  static I Zero() noexcept { return _mm256_setzero_si256(); }
  static I SetWords32(uint32_t x) noexcept { return _mm256_set1_epi32(static_cast<int32_t>(x)); }
  static I AndBits(I a, I b) noexcept { return _mm256_and_si256(a, b); }
  static I OrBits(I a, I b) noexcept { return _mm256_or_si256(a, b); }
  static I AndNotBits(I a, I b) noexcept { return _mm256_andnot_si256(a, b); }  // ~a & b
  static I XorBits(I a, I b) noexcept { return _mm256_xor_si256(a, b); }
  // mask ? a : b, bit by bit.
  static I SelectBits(I mask, I a, I b) noexcept {
    return OrBits(AndBits(mask, a), AndNotBits(mask, b));
  }
  static I SetWords(uint16_t x) noexcept { return _mm256_set1_epi16(static_cast<int16_t>(x)); }
  static I Eq16(I a, I b) noexcept { return _mm256_cmpeq_epi16(a, b); }
  static I Eq32(I a, I b) noexcept { return _mm256_cmpeq_epi32(a, b); }
  static I Gt32(I a, I b) noexcept { return _mm256_cmpgt_epi32(a, b); }  // signed
  template <int kBits>
  static I ShiftLeft32(I v) noexcept {
    return _mm256_slli_epi32(v, kBits);
  }
  template <int kBits>
  static I ShiftRight32(I v) noexcept {
    return _mm256_srli_epi32(v, kBits);
  }
  static I Add32(I a, I b) noexcept { return _mm256_add_epi32(a, b); }
  static uint64_t Total32(I v) noexcept {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    uint64_t total = 0;
    for (const uint32_t lane : lanes) {
      total += lane;
    }
    return total;
  }
  static F Int32ToFloats(I values) noexcept { return _mm256_cvtepi32_ps(values); }
  // Floats in 0 .. 65535 to integers by truncation, as the reference's cast.
  static I Truncate(F x) noexcept { return _mm256_cvttps_epi32(x); }
  static I AsBits(F x) noexcept { return _mm256_castps_si256(x); }
  static F AsFloats(I x) noexcept { return _mm256_castsi256_ps(x); }

  static I LoadWordsAs32(const void* p) noexcept {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(static_cast<const __m128i*>(p)));
  }
  static I LoadBytesAs32(const void* p) noexcept {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(static_cast<const __m128i*>(p)));
  }
  static I LoadBytesAs16(const void* p) noexcept {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(static_cast<const __m128i*>(p)));
  }
  static void StoreWordsAsBytes(void* p, I words) noexcept {
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(static_cast<__m128i*>(p), bytes);
  }
  // The packs work within each 128-bit half; the permutes put the halves'
  // results back in memory order.
  static void StoreAsWords(void* p, I a) noexcept {
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(static_cast<__m128i*>(p), words);
  }
  static void StoreAsWords(void* p, I a, I b) noexcept {
    StoreBytes(p, _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8));
  }
  static void StoreAsBytes(void* p, I a) noexcept {
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    _mm_storel_epi64(static_cast<__m128i*>(p), _mm_packus_epi16(words, words));
  }
  static void StoreAsBytes(void* p, I a, I b, I c, I d) noexcept {
    const I bytes = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    StoreBytes(p, _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
  // Pixel p sits in lane 4 (p % 2) + p / 2 (PixelOfLane's inverse).
  static I InPixelOrder(I v) noexcept {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  }
  static I CoveringWords32(const unsigned char* samples, int shift) noexcept {
    if (shift == 0) {
      return _mm256_permutevar8x32_epi32(LoadWordsAs32(samples),
                                         _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    }
    if (shift == 1) {
      const I words =
          _mm256_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)));
      return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3));
    }
    int32_t two;
    std::memcpy(&two, samples, sizeof two);
    const I words = _mm256_cvtepu16_epi32(_mm_cvtsi32_si128(two));
    return _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(0, 0, 1, 1, 0, 0, 1, 1));
  }
};

}  // namespace vltool::detail
