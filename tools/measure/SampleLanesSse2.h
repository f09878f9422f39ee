// The loads and stores the row measure and the gamut stage's row kernels
// take samples by, on four SSE2 lanes (SampleLanesAvx2.h and
// SampleLanesAvx512.h give the same members): Load and Store of kLanes
// floats, LoadPairs of kLanes / 2 floats each into two lanes side by side,
// LoadCodes of kLanes 16-bit or 8-bit codes as floats. Include it only in a
// file built for SSE2 or wider, and use it only inside such files.
#pragma once

#include <cstdint>
#include <cstring>

#include "isa/Sse2Lanes.h"

struct Sse2SampleLanes : Sse2Lanes {
  static F Load(const float* p) noexcept { return _mm_loadu_ps(p); }
  static F LoadPairs(const float* p) noexcept {
    const __m128 two = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
    return _mm_unpacklo_ps(two, two);
  }
  static void Store(float* p, F v) noexcept { _mm_storeu_ps(p, v); }
  static F LoadCodes(const uint16_t* p) noexcept {
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(codes, _mm_setzero_si128()));
  }
  static F LoadCodes(const uint8_t* p) noexcept {
    int32_t four;
    std::memcpy(&four, p, sizeof four);
    const __m128i zero = _mm_setzero_si128();
    const __m128i codes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(codes, zero));
  }
};
