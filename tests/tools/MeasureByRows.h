// The tests' straightforward measure of a picture: every pixel through
// PictureSamples::Row, MeasurePixel and PixelLimits::Classify, counted one by
// one. MeasurePicture's faster ways (planes a vector of pixels at a time)
// must give these figures bit for bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tools/measure/PictureLegality.h"

namespace vltool {

inline PictureFigures MeasurePictureByRows(const PictureSamples& picture,
                                           const QualitySettings& settings) {
  const PixelLimits limits = LimitsFor(settings, picture);
  const uint32_t verdictBits = VerdictBits(settings);
  PictureFigures f;
  std::vector<UnitSample> row(static_cast<size_t>(picture.width()));
  for (int32_t y = 0; y < picture.height(); ++y) {
    picture.Row(y, row.data());
    for (const UnitSample& s : row) {
      const PixelMeasures m = MeasurePixel(s);
      const uint32_t bits = limits.Classify(m);
      for (int k = 0; k < kOutsideKindCount; ++k) {
        f.outside[static_cast<size_t>(k)] += (bits >> k) & 1u;
      }
      f.outsideHeldWindows += (bits & settings.heldWindows) != 0 ? 1 : 0;
      f.outsideVerdict += (bits & verdictBits) != 0 ? 1 : 0;
      f.outsideAny += bits != 0 ? 1 : 0;
      f.outsideR103 += (bits & kR103Bits) != 0 ? 1 : 0;
      // std::min and std::max keep their first argument against NaN, so a
      // NaN pixel sets no extreme.
      f.lumaMin = std::min(f.lumaMin, m.luma);
      f.lumaMax = std::max(f.lumaMax, m.luma);
      f.peakLow = std::min(f.peakLow, m.low);
      f.peakHigh = std::max(f.peakHigh, m.high);
      f.amplitudeMax = std::max(f.amplitudeMax, m.amplitude);
      for (float c : {m.r, m.g, m.b}) {
        f.rgbMin = std::min(f.rgbMin, c);
        f.rgbMax = std::max(f.rgbMax, c);
      }
    }
    f.pixels += row.size();
  }
  return f;
}

}  // namespace vltool
