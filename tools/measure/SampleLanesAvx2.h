// The sample loads and stores of SampleLanesSse2.h on eight AVX2 lanes.
// Include it only in a file built with AVX2 enabled (-mavx2, never -mfma),
// and use it only inside such files.
#pragma once

#include <cstdint>

#include "isa/Avx2Lanes.h"

struct Avx2SampleLanes : Avx2Lanes {
  static F Load(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static F LoadPairs(const float* p) noexcept {
    const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), twice);
  }
  static void Store(float* p, F v) noexcept { _mm256_storeu_ps(p, v); }
  static F LoadCodes(const uint16_t* p) noexcept {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(codes));
  }
  static F LoadCodes(const uint8_t* p) noexcept {
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(codes));
  }
};
