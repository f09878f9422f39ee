// The gamut stage's row kernels: which pixels of a row are outside, measured
// as the quality report measures them (PictureSamples::Row, MeasurePixel,
// PixelLimits::Classify: the same single precision operations in the same
// order), one bit per pixel. Built for the scalar reference, the x86-64
// baseline (SSE2), AVX2 and AVX-512F; every build gives the same bits.
// Legal pixels are the common case, so only this part runs on lanes: the
// pixels it marks are brought inside by the scalar code of GamutStage.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/measure/PlanarMeasureRow.h"

namespace vltool {

// Rows are padded to whole vectors of the widest build, and flag words hold
// whole vectors of any build.
inline constexpr size_t kGamutLanes = 16;

// A row's limits in percent, each slack already applied as Classify applies
// it (a window not held: -inf and +inf), and the constants Y' is taken by.
struct GamutRowLimits {
  float lumaOffset, lumaRange;  // unit Y' = (code - lumaOffset) / lumaRange
  float kr, kb, greenScale;     // G' = (Y' - kr R' - kb B') x greenScale
  float lumaLow, lumaHigh;
  float peaksLow, peaksHigh;
  float rgbLow, rgbHigh;
};

// Codes to unit Cb and Cr, the composite weights, the matrix's Cr and Cb
// factors: the row measure's, so its chroma-row body serves the stage too.
using GamutChromaConstants = ChromaConstants;

// A row of `padded` (a multiple of kGamutLanes) luma codes and, per pixel or
// with `pairs` per two pixels side by side, its chroma samples' amplitude
// and what their Cr and Cb add to R' and B'.
template <typename Code>  // uint16_t, or uint8_t for 8-bit samples as they lie
struct GamutRowOf {
  const Code* codes;
  const float* amplitude;
  const float* red;
  const float* blue;
  size_t padded;
  bool pairs;
};

// Bit x % 64 of outside[x / 64] set for each pixel x outside (padded / 64
// words, rounded up, all written); returns whether any is.
using GamutFlagRow16 = bool (*)(const GamutRowLimits&, const GamutRowOf<uint16_t>&, uint64_t*);
using GamutFlagRow8 = bool (*)(const GamutRowLimits&, const GamutRowOf<uint8_t>&, uint64_t*);
// `count` (a multiple of kGamutLanes) chroma samples to their amplitude and
// R' and B' offsets.
using GamutChromaRow16 = void (*)(const GamutChromaConstants&, const uint16_t*, const uint16_t*,
                                  size_t, float*, float*, float*);
using GamutChromaRow8 = void (*)(const GamutChromaConstants&, const uint8_t*, const uint8_t*,
                                 size_t, float*, float*, float*);

struct GamutRowKernels {
  GamutFlagRow16 flag16;
  GamutFlagRow8 flag8;
  GamutChromaRow16 chroma16;
  GamutChromaRow8 chroma8;
};

GamutRowKernels GamutRowsScalar();
GamutRowKernels GamutRowsSse2();
GamutRowKernels GamutRowsAvx2();
GamutRowKernels GamutRowsAvx512();

}  // namespace vltool
