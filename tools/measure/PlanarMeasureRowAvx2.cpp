// The row measure built with -mavx2 alone (no fused multiply-add): eight
// lanes to a register, the same roundings.
#include "tools/measure/PlanarMeasureRow.h"

#include "isa/Avx2Lanes.h"
#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

namespace {

struct MeasureAvx2Lanes : Avx2Lanes {
  static F Load(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static void Store(float* p, F v) noexcept { _mm256_storeu_ps(p, v); }
  static F LoadCodes(const uint16_t* p) noexcept {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(codes));
  }
  static void StoreKinds(uint32_t* out, M luma, M chroma, M signal, M r103, M rgb) noexcept {
    auto bit = [](M m, int kind) {
      return _mm256_and_si256(_mm256_castps_si256(m), _mm256_set1_epi32(1 << kind));
    };
    const __m256i k = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(bit(luma, 0), bit(chroma, 1)),
                                                _mm256_or_si256(bit(signal, 2), bit(r103, 3))),
                                   bit(rgb, 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), k);
  }
};

}  // namespace

void MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarRow& row,
                          uint64_t* combinations, LaneExtremes& extremes) {
  MeasurePlanarRowBody<MeasureAvx2Lanes>(limits, row, combinations, extremes);
}

void MeasureChromaRowAvx2(const ChromaConstants& constants, const uint16_t* cb,
                          const uint16_t* cr, size_t count, float* amplitude, float* red,
                          float* blue) {
  MeasureChromaRowBody<MeasureAvx2Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

}  // namespace vltool
