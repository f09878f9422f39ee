// The tests' reference measure of float working pixels against the effect's
// windows, taken as the limiter measures a pixel: luma percent, chroma
// amplitude and the two composite peaks. The program itself judges files on
// their stored samples (tools/measure/PictureLegality.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "limiter/LimiterSettings.h"
#include "limiter/SignalMeasures.h"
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

namespace legality_tally_detail {

inline bool Outside(float value, const Window& window) {
  return value < window.minimum - kLimitTolerancePercent ||
         value > window.maximum + kLimitTolerancePercent;
}

}  // namespace legality_tally_detail

inline void LegalityTally::Add(const WorkingPixel* pixels, size_t count,
                               const LimitWindows& windows) {
  for (size_t i = 0; i < count; ++i) {
    const SignalMeasures m = MeasureSignal(pixels[i].y, pixels[i].u, pixels[i].v);
    const float high = m.chromaAmplitude + m.lumaPercent;
    const float low = m.lumaPercent - m.chromaAmplitude;
    ++this->pixels;
    if (legality_tally_detail::Outside(m.lumaPercent, windows.luma)) {
      ++outsideLuma;
    }
    if (legality_tally_detail::Outside(high, windows.chroma) ||
        legality_tally_detail::Outside(low, windows.chroma)) {
      ++outsideChroma;
    }
    if (legality_tally_detail::Outside(high, windows.signal) ||
        legality_tally_detail::Outside(low, windows.signal)) {
      ++outsideSignal;
    }
    // A comparison with NaN is false, so a NaN pixel leaves the extremes as they are.
    if (m.lumaPercent < lumaMin) {
      lumaMin = m.lumaPercent;
    }
    if (m.lumaPercent > lumaMax) {
      lumaMax = m.lumaPercent;
    }
    if (low < signalLowMin) {
      signalLowMin = low;
    }
    if (high > signalHighMax) {
      signalHighMax = high;
    }
  }
}

inline void LegalityTally::Merge(const LegalityTally& other) {
  pixels += other.pixels;
  outsideLuma += other.outsideLuma;
  outsideChroma += other.outsideChroma;
  outsideSignal += other.outsideSignal;
  lumaMin = std::fmin(lumaMin, other.lumaMin);
  lumaMax = std::fmax(lumaMax, other.lumaMax);
  signalLowMin = std::fmin(signalLowMin, other.signalLowMin);
  signalHighMax = std::fmax(signalHighMax, other.signalHighMax);
}

}  // namespace vltool
