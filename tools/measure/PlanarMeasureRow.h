// One row of a Y'CbCr picture measured a vector of pixels at a time, built
// for the x86-64 baseline (SSE2, four lanes), AVX2 (eight) and AVX-512F
// (sixteen): the same single precision operations, pixel by pixel, as the row
// by row measure, so every build gives the same figures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vltool {

// Rows are padded to whole vectors of the widest build.
inline constexpr size_t kMeasureLanes = 16;

// The bits of OutsideKind, as the row measure takes them.
inline constexpr uint32_t kRowLumaBit = 1u << 0;
inline constexpr uint32_t kRowChromaBit = 1u << 1;
inline constexpr uint32_t kRowSignalBit = 1u << 2;
inline constexpr uint32_t kRowR103LumaBit = 1u << 3;
inline constexpr uint32_t kRowRgbBit = 1u << 4;

// What the row measure counts: the pixels outside each kind (in the order of
// OutsideKind) and those outside any of the kinds of each set below.
enum RowCount : int {
  kCountLuma,
  kCountChroma,
  kCountSignal,
  kCountR103Luma,
  kCountRgb,
  kCountHeld,     // any window the axis holds
  kCountVerdict,  // anything the verdict judges
  kCountAny,      // anything at all
  kCountR103,     // Y' or R'G'B' outside the delivery range
  kRowCounts,
};

// The limits a pixel is judged by, each slack already applied as
// PixelLimits::Classify applies it, and the constants Row takes Y' by.
struct PlanarLimits {
  float lumaLow, lumaHigh, r103LumaLow, r103LumaHigh;
  float chromaLow, chromaHigh, signalLow, signalHigh, rgbLow, rgbHigh;
  float lumaOffset, lumaRange;
  float kr, kb, greenScale;
  // The kinds each set counts, as bits of OutsideKind: the held windows
  // among luma, chroma and signal; the verdict's among those and the
  // delivery range's two.
  uint32_t heldKinds, verdictKinds;
};

// The smallest and largest of each measure, lane by lane (a build of fewer
// lanes keeps to the first ones).
struct LaneExtremes {
  float lumaMin[kMeasureLanes], lumaMax[kMeasureLanes];
  float peakLow[kMeasureLanes], peakHigh[kMeasureLanes];
  float amplitudeMax[kMeasureLanes];
  float rgbMin[kMeasureLanes], rgbMax[kMeasureLanes];
};

// A row of luma codes (`padded`, a multiple of kMeasureLanes, of them) and,
// per pixel or with `chromaPairs` per two pixels side by side, its chroma
// sample's amplitude and what its Cr and Cb add to R' and B' (as many
// entries, or half as many): the first `width` pixels added to `counts`
// (kRowCounts entries, as RowCount says), all of them in the extremes.
// Pixels are taken in blocks; a block after one inside everything (the
// first block with `expectInside`) is first measured as if it were, which
// costs twice for a block that is not. Returns whether the first block was
// inside everything, for the row below to expect.
template <typename Code>  // uint16_t, or uint8_t for 8-bit samples as they lie
struct PlanarRowOf {
  const Code* codes;
  const float* amplitude;
  const float* redOffset;
  const float* blueOffset;
  size_t padded;
  size_t width;
  bool chromaPairs = false;
};
using PlanarRow = PlanarRowOf<uint16_t>;
using PlanarByteRow = PlanarRowOf<uint8_t>;
bool MeasurePlanarRowBaseline(const PlanarLimits& limits, const PlanarRow& row, uint64_t* counts,
                              LaneExtremes& extremes, bool expectInside);
bool MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarRow& row, uint64_t* counts,
                          LaneExtremes& extremes, bool expectInside);
bool MeasurePlanarRowAvx512(const PlanarLimits& limits, const PlanarRow& row, uint64_t* counts,
                            LaneExtremes& extremes, bool expectInside);
bool MeasurePlanarRowBaseline(const PlanarLimits& limits, const PlanarByteRow& row,
                              uint64_t* counts, LaneExtremes& extremes, bool expectInside);
bool MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarByteRow& row, uint64_t* counts,
                          LaneExtremes& extremes, bool expectInside);
bool MeasurePlanarRowAvx512(const PlanarLimits& limits, const PlanarByteRow& row, uint64_t* counts,
                            LaneExtremes& extremes, bool expectInside);

// The constants a row of chroma samples is measured by: codes to unit Cb
// and Cr, the composite weights, the matrix's Cr and Cb factors.
struct ChromaConstants {
  float offset, range;
  float compositeU, compositeV;
  float crFactor, cbFactor;
};
// `count` chroma samples (a multiple of kMeasureLanes, the codes, 16-bit or
// 8-bit, readable that far) to their amplitude and their R' and B' offsets.
void MeasureChromaRowBaseline(const ChromaConstants& constants, const uint16_t* cb,
                              const uint16_t* cr, size_t count, float* amplitude, float* red,
                              float* blue);
void MeasureChromaRowAvx2(const ChromaConstants& constants, const uint16_t* cb,
                          const uint16_t* cr, size_t count, float* amplitude, float* red,
                          float* blue);
void MeasureChromaRowAvx512(const ChromaConstants& constants, const uint16_t* cb,
                            const uint16_t* cr, size_t count, float* amplitude, float* red,
                            float* blue);
void MeasureChromaRowBaseline(const ChromaConstants& constants, const uint8_t* cb,
                              const uint8_t* cr, size_t count, float* amplitude, float* red,
                              float* blue);
void MeasureChromaRowAvx2(const ChromaConstants& constants, const uint8_t* cb, const uint8_t* cr,
                          size_t count, float* amplitude, float* red, float* blue);
void MeasureChromaRowAvx512(const ChromaConstants& constants, const uint8_t* cb, const uint8_t* cr,
                            size_t count, float* amplitude, float* red, float* blue);

}  // namespace vltool
