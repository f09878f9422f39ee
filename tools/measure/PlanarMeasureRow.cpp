#include "tools/measure/PlanarMeasureRow.h"

#include "isa/Sse2Lanes.h"
#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

namespace {

struct MeasureSse2Lanes : Sse2Lanes {
  static F Load(const float* p) noexcept { return _mm_loadu_ps(p); }
  static void Store(float* p, F v) noexcept { _mm_storeu_ps(p, v); }
  static F LoadCodes(const uint16_t* p) noexcept {
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(codes, _mm_setzero_si128()));
  }
  static void StoreKinds(uint32_t* out, M luma, M chroma, M signal, M r103, M rgb) noexcept {
    auto bit = [](M m, int kind) {
      return _mm_and_si128(_mm_castps_si128(m), _mm_set1_epi32(1 << kind));
    };
    const __m128i k = _mm_or_si128(_mm_or_si128(_mm_or_si128(bit(luma, 0), bit(chroma, 1)),
                                                _mm_or_si128(bit(signal, 2), bit(r103, 3))),
                                   bit(rgb, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), k);
  }
};

}  // namespace

void MeasurePlanarRowBaseline(const PlanarLimits& limits, const PlanarRow& row,
                              uint64_t* combinations, LaneExtremes& extremes) {
  MeasurePlanarRowBody<MeasureSse2Lanes>(limits, row, combinations, extremes);
}

void MeasureChromaRowBaseline(const ChromaConstants& constants, const uint16_t* cb,
                              const uint16_t* cr, size_t count, float* amplitude, float* red,
                              float* blue) {
  MeasureChromaRowBody<MeasureSse2Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

}  // namespace vltool
