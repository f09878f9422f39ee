// The row measure built with -mavx512f alone (no fused multiply-add):
// sixteen lanes to a register, the same roundings.
#include "tools/measure/PlanarMeasureRow.h"
#include "tools/measure/MeasureChromaRowBody.h"
#include "tools/measure/PlanarMeasureRowBody.h"
#include "tools/measure/SampleLanesAvx512.h"

namespace vltool {

namespace {

// Sixteen lanes, the whole of kMeasureLanes: a padded row of 48 pixels with shared chroma takes
// one step of 32, then one vector of 16 with its chroma loaded as pairs.
struct MeasureAvx512Lanes : Avx512SampleLanes {
  static uint32_t CountBits(uint64_t bits) noexcept {
    return static_cast<uint32_t>(__builtin_popcountll(bits));
  }
  static M FirstLanes(size_t n) noexcept {
    // The mask is an integer with one bit a lane: n = 5 gives 0x1F, 0 gives none. The test for 16
    // keeps the shift below the width of 1u, from which on it is undefined.
    return static_cast<M>(n >= 16 ? 0xFFFFu : (1u << n) - 1u);
  }
  // Thirty-two codes: the even ones and the odd ones, each pair widened to a lane.
  static void LoadCodePairs(const uint8_t* p, F& even, F& odd) noexcept {
    // 32 bytes become sixteen 16-bit pairs, one a lane, with zeros above.
    const __m512i pairs =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    even = _mm512_cvtepi32_ps(_mm512_and_si512(pairs, _mm512_set1_epi32(0xFF)));
    odd = _mm512_cvtepi32_ps(_mm512_srli_epi32(pairs, 8));
  }
  static void LoadCodePairs(const uint16_t* p, F& even, F& odd) noexcept {
    // The low half of each 32-bit lane is the even code, as x86 keeps the lower address in the
    // lower bits.
    const __m512i pairs = _mm512_loadu_si512(p);
    even = _mm512_cvtepi32_ps(_mm512_and_si512(pairs, _mm512_set1_epi32(0xFFFF)));
    odd = _mm512_cvtepi32_ps(_mm512_srli_epi32(pairs, 16));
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
  // A padded row of 1936 pixels with shared chroma needs 968 samples, which is no multiple of 16,
  // so count goes up to 976 and each output array needs that much room.
  MeasureChromaRowBody<MeasureAvx512Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

void MeasureChromaRowAvx512(const ChromaConstants& constants, const uint8_t* cb, const uint8_t* cr,
                            size_t count, float* amplitude, float* red, float* blue) {
  MeasureChromaRowBody<MeasureAvx512Lanes>(constants, cb, cr, count, amplitude, red, blue);
}

}  // namespace vltool
