/*
 * Runs the shared row measure and chroma measure on four SSE2 lanes, for 16-bit and 8-bit codes.
 * The entry points only choose the lane type; the row body loads codes through it, masks off the
 * pixels past the width and counts gathered lane bits with it. Chroma is measured first, since its
 * three output arrays are what a row then points at.
 */
#include "tools/measure/PlanarMeasureRow.h"

#include "tools/measure/MeasureChromaRowBody.h"
#include "tools/measure/PlanarMeasureRowBody.h"
#include "tools/measure/SampleLanesSse2.h"

namespace vltool {

namespace {

struct MeasureSse2Lanes : Sse2SampleLanes {
  // The bits set of a word, counted in its bytes and those summed.
  static uint32_t CountBits(uint64_t bits) noexcept {
    // Each two-bit field becomes its own count, 0b11 giving 3 - 1 = 2; plain arithmetic, as the
    // x86-64 baseline has no popcnt.
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    // The top byte gathers the sum of all eight bytes; 64 set bits give 8 x 8 = 64, which fits it.
    return static_cast<uint32_t>((bits * 0x0101010101010101u) >> 56);
  }
  static M FirstLanes(size_t n) noexcept {
    const __m128i index = _mm_setr_epi32(0, 1, 2, 3);
    return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(n)), index));
  }
  // Eight codes: the even ones and the odd ones, each pair widened to a lane.
  static void LoadCodePairs(const uint8_t* p, F& even, F& odd) noexcept {
    // Reads just 8 bytes; the zeros above each 16-bit pair let the odd code come out by a shift
    // alone.
    const __m128i pairs = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                             _mm_setzero_si128());
    even = _mm_cvtepi32_ps(_mm_and_si128(pairs, _mm_set1_epi32(0xFF)));
    odd = _mm_cvtepi32_ps(_mm_srli_epi32(pairs, 8));
  }
  static void LoadCodePairs(const uint16_t* p, F& even, F& odd) noexcept {
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    even = _mm_cvtepi32_ps(_mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)));
    // The shift is logical, so an odd code of 0x8000 or more stays positive.
    odd = _mm_cvtepi32_ps(_mm_srli_epi32(pairs, 16));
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
