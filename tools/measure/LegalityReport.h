// How legal float working pixels are against the effect's windows, measured
// as the limiter measures a pixel: luma percent, chroma amplitude and the two
// composite peaks. (Files are judged on their stored samples: PictureLegality.)
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "limiter/LimiterSettings.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {

// A measure this close to a limit counts as inside: single-precision arithmetic
// lands a limited pixel on its limit only to within rounding.
inline constexpr float kLimitTolerancePercent = 0.001f;

// Totals over every pixel seen; NaN pixels count as seen but set no extreme.
struct LegalityTally {
  uint64_t pixels = 0;
  uint64_t outsideLuma = 0;    // luma percent outside the luma window
  uint64_t outsideChroma = 0;  // a composite peak outside the chroma window
  uint64_t outsideSignal = 0;  // a composite peak outside the signal window
  float lumaMin = std::numeric_limits<float>::infinity();
  float lumaMax = -std::numeric_limits<float>::infinity();
  float signalLowMin = std::numeric_limits<float>::infinity();    // lower composite peak
  float signalHighMax = -std::numeric_limits<float>::infinity();  // upper composite peak

  void Add(const WorkingPixel* pixels, size_t count, const LimitWindows& windows);
  void Merge(const LegalityTally& other);
};

// Pixels whose bytes differ between two frames of one layout and size.
uint64_t CountChangedPixels(const unsigned char* a, const unsigned char* b, size_t pixelCount,
                            size_t bytesPerPixel);

}  // namespace vltool
