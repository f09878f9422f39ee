// The row measure built with -mavx512f alone (no fused multiply-add):
// sixteen lanes to a register, the same roundings.
#include "tools/measure/PlanarMeasureRow.h"

#include "isa/Avx512Lanes.h"
#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

namespace {

struct MeasureAvx512Lanes : Avx512Lanes {
  static F Load(const float* p) noexcept { return _mm512_loadu_ps(p); }
  static void Store(float* p, F v) noexcept { _mm512_storeu_ps(p, v); }
  static F LoadCodes(const uint16_t* p) noexcept {
    const __m256i codes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(codes));
  }
  static void StoreKinds(uint32_t* out, M luma, M chroma, M signal, M r103, M rgb) noexcept {
    auto bit = [](M m, int kind) { return _mm512_maskz_set1_epi32(m, 1 << kind); };
    const __m512i k = _mm512_or_si512(
        _mm512_or_si512(_mm512_or_si512(bit(luma, 0), bit(chroma, 1)),
                        _mm512_or_si512(bit(signal, 2), bit(r103, 3))),
        bit(rgb, 4));
    _mm512_storeu_si512(out, k);
  }
};

}  // namespace

void MeasurePlanarRowAvx512(const PlanarLimits& limits, const PlanarRow& row,
                            uint64_t* combinations, LaneExtremes& extremes) {
  MeasurePlanarRowBody<MeasureAvx512Lanes>(limits, row, combinations, extremes);
}

void MeasureChromaRowAvx512(const ChromaConstants& constants, const uint16_t* cb,
                            const uint16_t* cr, size_t count, float* amplitude, float* red,
                            float* blue) {
  MeasureChromaRowBody<MeasureAvx512Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

}  // namespace vltool
