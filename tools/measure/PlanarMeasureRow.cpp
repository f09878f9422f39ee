#include "tools/measure/PlanarMeasureRow.h"

#include <cstring>

#include "isa/Sse2Lanes.h"
#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

namespace {

struct MeasureSse2Lanes : Sse2Lanes {
  static F Load(const float* p) noexcept { return _mm_loadu_ps(p); }
  // Half as many floats, each in two lanes side by side.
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
  // Four lanes, four bits: each nibble of the constant counts its index's.
  static uint32_t CountBits(uint32_t bits) noexcept {
    return static_cast<uint32_t>((uint64_t{0x4332322132212110} >> (4 * bits)) & 0xF);
  }
  static M FirstLanes(size_t n) noexcept {
    const __m128i index = _mm_setr_epi32(0, 1, 2, 3);
    return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(n)), index));
  }
};

}  // namespace

bool MeasurePlanarRowBaseline(const PlanarLimits& limits, const PlanarRow& row, uint64_t* counts,
                              LaneExtremes& extremes, bool expectInside) {
  return MeasurePlanarRowBody<MeasureSse2Lanes>(limits, row, counts, extremes, expectInside);
}

bool MeasurePlanarRowBaseline(const PlanarLimits& limits, const PlanarByteRow& row,
                              uint64_t* counts, LaneExtremes& extremes, bool expectInside) {
  return MeasurePlanarRowBody<MeasureSse2Lanes>(limits, row, counts, extremes, expectInside);
}

void MeasureChromaRowBaseline(const ChromaConstants& constants, const uint16_t* cb,
                              const uint16_t* cr, size_t count, float* amplitude, float* red,
                              float* blue) {
  MeasureChromaRowBody<MeasureSse2Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

void MeasureChromaRowBaseline(const ChromaConstants& constants, const uint8_t* cb,
                              const uint8_t* cr, size_t count, float* amplitude, float* red,
                              float* blue) {
  MeasureChromaRowBody<MeasureSse2Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

}  // namespace vltool
