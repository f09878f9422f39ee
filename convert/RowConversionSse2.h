// The row conversion four pixels at a time on SSE2, for x86-64 (where SSE2
// is always there, on Linux and Windows alike): the pieces that load stored
// pixels into four planes and store them back, for the one vector body of
// RowConversionLanes.h. Four pixels are loaded and turned into four planes
// (all first samples in one register, all second samples in the next, ...),
// run through the pixel codec, rounded and clamped as QuantizeSample does,
// and interleaved back.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "convert/RowConversionLanes.h"
#include "isa/Sse2Lanes.h"

namespace vl::converter {

struct Sse2Pieces {
  using L = Sse2Lanes;

  // Each 8-bit pixel is one 32-bit word: each plane a shift and a mask of
  // them. Integers convert exactly, as static_cast<float> does.
  static void LoadBytes(const unsigned char* p, __m128& c0, __m128& c1, __m128& c2,
                        __m128& c3) noexcept {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i byte = _mm_set1_epi32(0xff);
    c0 = _mm_cvtepi32_ps(_mm_and_si128(words, byte));
    c1 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), byte));
    c2 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), byte));
    c3 = _mm_cvtepi32_ps(_mm_srli_epi32(words, 24));
  }

  // Codes are 0..255: shifted into their bytes they do not overlap.
  static void StoreBytes(__m128 c0, __m128 c1, __m128 c2, __m128 c3, unsigned char* p) noexcept {
    const __m128i low =
        _mm_or_si128(_mm_castps_si128(c0), _mm_slli_epi32(_mm_castps_si128(c1), 8));
    const __m128i high = _mm_or_si128(_mm_slli_epi32(_mm_castps_si128(c2), 16),
                                      _mm_slli_epi32(_mm_castps_si128(c3), 24));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(low, high));
  }

  // Two 16-bit pixels per register, widened to a pixel's four samples per
  // register and transposed into planes.
  static void LoadWords(const unsigned char* p, __m128& c0, __m128& c1, __m128& c2,
                        __m128& c3) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    L::Transpose(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)),
                 _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)),
                 _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)),
                 _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), c0, c1, c2, c3);
  }

  // Codes are 0..65535; SSE2 packs only signed 32-bit values, so they are
  // shifted into the signed 16-bit range and the top bit flipped back.
  static void StoreWords(__m128 c0, __m128 c1, __m128 c2, __m128 c3, unsigned char* p) noexcept {
    __m128 r[4];
    L::Transpose(c0, c1, c2, c3, r[0], r[1], r[2], r[3]);
    const __m128i half = _mm_set1_epi32(32768);
    const __m128i top = _mm_set1_epi16(static_cast<int16_t>(-32768));
    const auto shifted = [half](__m128 codes) {
      return _mm_sub_epi32(_mm_castps_si128(codes), half);
    };
    const __m128i lo = _mm_packs_epi32(shifted(r[0]), shifted(r[1]));
    const __m128i hi = _mm_packs_epi32(shifted(r[2]), shifted(r[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(lo, top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_xor_si128(hi, top));
  }

  static __m128 Truncate(__m128 x) noexcept { return _mm_castsi128_ps(_mm_cvttps_epi32(x)); }
};

template <std::size_t kSrc, std::size_t kDst>
void ConvertRowSse2(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  lanes::ConvertRowOnLanes<lanes::Planes<Sse2Pieces>, kSrc, kDst>(src, dst, count);
}

}  // namespace vl::converter

#endif  // __SSE2__
