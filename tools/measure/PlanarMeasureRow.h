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

// The bits of OutsideKind, as the row measure sets them.
inline constexpr uint32_t kRowLumaBit = 1u << 0;
inline constexpr uint32_t kRowChromaBit = 1u << 1;
inline constexpr uint32_t kRowSignalBit = 1u << 2;
inline constexpr uint32_t kRowR103LumaBit = 1u << 3;
inline constexpr uint32_t kRowRgbBit = 1u << 4;

// The limits a pixel is judged by, each slack already applied as
// PixelLimits::Classify applies it, and the constants Row takes Y' by.
struct PlanarLimits {
  float lumaLow, lumaHigh, r103LumaLow, r103LumaHigh;
  float chromaLow, chromaHigh, signalLow, signalHigh, rgbLow, rgbHigh;
  float lumaOffset, lumaRange;
  float kr, kb, greenScale;
};

// The smallest and largest of each measure, lane by lane (a build of fewer
// lanes keeps to the first ones).
struct LaneExtremes {
  float lumaMin[kMeasureLanes], lumaMax[kMeasureLanes];
  float peakLow[kMeasureLanes], peakHigh[kMeasureLanes];
  float amplitudeMax[kMeasureLanes];
  float rgbMin[kMeasureLanes], rgbMax[kMeasureLanes];
};

// A row of luma codes and, per pixel, its chroma sample's amplitude and what
// its Cr and Cb add to R' and B' (`padded`, a multiple of kMeasureLanes,
// entries each): the first `width` pixels counted by their bits of
// OutsideKind into `combinations` (32 entries), all of them in the extremes.
struct PlanarRow {
  const uint16_t* codes;
  const float* amplitude;
  const float* redOffset;
  const float* blueOffset;
  size_t padded;
  size_t width;
};
void MeasurePlanarRowBaseline(const PlanarLimits& limits, const PlanarRow& row,
                              uint64_t* combinations, LaneExtremes& extremes);
void MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarRow& row,
                          uint64_t* combinations, LaneExtremes& extremes);
void MeasurePlanarRowAvx512(const PlanarLimits& limits, const PlanarRow& row,
                            uint64_t* combinations, LaneExtremes& extremes);

// The constants a row of chroma samples is measured by: codes to unit Cb
// and Cr, the composite weights, the matrix's Cr and Cb factors.
struct ChromaConstants {
  float offset, range;
  float compositeU, compositeV;
  float crFactor, cbFactor;
};
// `count` chroma samples (a multiple of kMeasureLanes, the codes readable
// that far) to their amplitude and their R' and B' offsets.
void MeasureChromaRowBaseline(const ChromaConstants& constants, const uint16_t* cb,
                              const uint16_t* cr, size_t count, float* amplitude, float* red,
                              float* blue);
void MeasureChromaRowAvx2(const ChromaConstants& constants, const uint16_t* cb,
                          const uint16_t* cr, size_t count, float* amplitude, float* red,
                          float* blue);
void MeasureChromaRowAvx512(const ChromaConstants& constants, const uint16_t* cb,
                            const uint16_t* cr, size_t count, float* amplitude, float* red,
                            float* blue);

}  // namespace vltool
