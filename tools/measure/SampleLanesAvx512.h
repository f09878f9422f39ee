// The sample loads and stores of SampleLanesSse2.h on sixteen AVX-512F
// lanes. Include it only in a file built with AVX-512F enabled (-mavx512f,
// never -mfma), and use it only inside such files.
#pragma once

#include <cstdint>

#include "isa/Avx512Lanes.h"

struct Avx512SampleLanes : Avx512Lanes {
  static F Load(const float* p) noexcept { return _mm512_loadu_ps(p); }
  static F LoadPairs(const float* p) noexcept {
    const __m512i twice = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    return _mm512_permutexvar_ps(twice, _mm512_castps256_ps512(_mm256_loadu_ps(p)));
  }
  static void Store(float* p, F v) noexcept { _mm512_storeu_ps(p, v); }
  static F LoadCodes(const uint16_t* p) noexcept {
    const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(codes));
  }
  static F LoadCodes(const uint8_t* p) noexcept {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(codes));
  }
};
