// The row measure built with -mavx2 alone (no fused multiply-add): eight
// lanes to a register, the same roundings.
#include "tools/measure/PlanarMeasureRow.h"
#include "tools/measure/MeasureChromaRowBody.h"
#include "tools/measure/PlanarMeasureRowBody.h"
#include "tools/measure/SampleLanesAvx2.h"

namespace vltool {

namespace {

// Eight lanes: a step over shared chroma takes 16 pixels, and eight vectors' masks fill the 64
// bits counted at once.
struct MeasureAvx2Lanes : Avx2SampleLanes {
  static uint32_t CountBits(uint64_t bits) noexcept {
    return static_cast<uint32_t>(__builtin_popcountll(bits));
  }
  // With 13 pixels left of a 16-pixel step, the even vector asks for (13 + 1) / 2 = 7 lanes and
  // the odd one for 6; past the width n is 0 and no lane is kept.
  static M FirstLanes(size_t n) noexcept {
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), index));
  }
  // Sixteen codes: the even ones and the odd ones, each pair widened to a lane.
  static void LoadCodePairs(const uint8_t* p, F& even, F& odd) noexcept {
    // The widening conversion keeps the eight pairs in order across the register, where a 256-bit
    // unpack works within each 128-bit half; lane i must meet chroma sample x / 2 + i.
    const __m256i pairs =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    // Bytes 16 and 235 side by side read as 0xEB10: the mask gives 16, the shift 235.
    even = _mm256_cvtepi32_ps(_mm256_and_si256(pairs, _mm256_set1_epi32(0xFF)));
    odd = _mm256_cvtepi32_ps(_mm256_srli_epi32(pairs, 8));
  }
  static void LoadCodePairs(const uint16_t* p, F& even, F& odd) noexcept {
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    even = _mm256_cvtepi32_ps(_mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF)));
    odd = _mm256_cvtepi32_ps(_mm256_srli_epi32(pairs, 16));
  }
};

}  // namespace

bool MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarRow& row, uint64_t* counts,
                          LaneExtremes& extremes, bool expectInside) {
  // The extremes are loaded before they are stored, so the caller must set starting values; this
  // build reads and writes the first eight entries of each array.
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
