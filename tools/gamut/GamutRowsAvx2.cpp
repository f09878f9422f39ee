// The gamut stage's row kernels built with -mavx2 alone (no fused
// multiply-add): eight lanes, the same roundings.
#include "isa/Avx2Lanes.h"
#include "tools/gamut/GamutRowsBody.h"

namespace vltool {

namespace {

struct GamutAvx2Lanes : Avx2Lanes {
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

}  // namespace

GamutRowKernels GamutRowsAvx2() {
  return GamutRowKernelsOn<GamutAvx2Lanes>();
}

}  // namespace vltool
