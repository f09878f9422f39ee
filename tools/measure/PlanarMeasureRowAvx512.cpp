// The row measure built with -mavx512f alone (no fused multiply-add):
// sixteen lanes to a register, the same roundings.
#include "isa/Avx512Lanes.h"
#include "tools/measure/PlanarMeasureRow.h"
#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

namespace {

struct MeasureAvx512Lanes : Avx512Lanes {
  static F Load(const float* p) noexcept { return _mm512_loadu_ps(p); }
  // Half as many floats, each in two lanes side by side.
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
  static uint32_t CountBits(uint32_t bits) noexcept {
    return static_cast<uint32_t>(__builtin_popcount(bits));
  }
  static M FirstLanes(size_t n) noexcept {
    return static_cast<M>(n >= 16 ? 0xFFFFu : (1u << n) - 1u);
  }
};

}  // namespace

bool MeasurePlanarRowAvx512(const PlanarLimits& limits, const PlanarRow& row, uint64_t* counts,
                            LaneExtremes& extremes, bool expectInside) {
  return MeasurePlanarRowBody<MeasureAvx512Lanes>(limits, row, counts, extremes, expectInside);
}

bool MeasurePlanarRowAvx512(const PlanarLimits& limits, const PlanarByteRow& row, uint64_t* counts,
                            LaneExtremes& extremes, bool expectInside) {
  return MeasurePlanarRowBody<MeasureAvx512Lanes>(limits, row, counts, extremes, expectInside);
}

void MeasureChromaRowAvx512(const ChromaConstants& constants, const uint16_t* cb,
                            const uint16_t* cr, size_t count, float* amplitude, float* red,
                            float* blue) {
  MeasureChromaRowBody<MeasureAvx512Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

void MeasureChromaRowAvx512(const ChromaConstants& constants, const uint8_t* cb, const uint8_t* cr,
                            size_t count, float* amplitude, float* red, float* blue) {
  MeasureChromaRowBody<MeasureAvx512Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

}  // namespace vltool
