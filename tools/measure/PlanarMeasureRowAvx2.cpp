// The row measure built with -mavx2 alone (no fused multiply-add): eight
// lanes to a register, the same roundings.
#include "isa/Avx2Lanes.h"
#include "tools/measure/PlanarMeasureRow.h"
#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

namespace {

struct MeasureAvx2Lanes : Avx2Lanes {
  static F Load(const float* p) noexcept { return _mm256_loadu_ps(p); }
  // Half as many floats, each in two lanes side by side.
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
  static uint32_t CountBits(uint32_t bits) noexcept {
    return static_cast<uint32_t>(__builtin_popcount(bits));
  }
  static M FirstLanes(size_t n) noexcept {
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), index));
  }
};

}  // namespace

bool MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarRow& row, uint64_t* counts,
                          LaneExtremes& extremes, bool expectInside) {
  return MeasurePlanarRowBody<MeasureAvx2Lanes>(limits, row, counts, extremes, expectInside);
}

bool MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarByteRow& row, uint64_t* counts,
                          LaneExtremes& extremes, bool expectInside) {
  return MeasurePlanarRowBody<MeasureAvx2Lanes>(limits, row, counts, extremes, expectInside);
}

void MeasureChromaRowAvx2(const ChromaConstants& constants, const uint16_t* cb, const uint16_t* cr,
                          size_t count, float* amplitude, float* red, float* blue) {
  MeasureChromaRowBody<MeasureAvx2Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

void MeasureChromaRowAvx2(const ChromaConstants& constants, const uint8_t* cb, const uint8_t* cr,
                          size_t count, float* amplitude, float* red, float* blue) {
  MeasureChromaRowBody<MeasureAvx2Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

}  // namespace vltool
