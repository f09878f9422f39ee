// The tests' straightforward views of a planar picture, pixel by pixel: its
// samples as the module's working values and back, every pixel in the working
// layout, and the pixels two pictures differ in. The program limits pictures
// band by band (tools/planar/PlanarLimiter.h); these are what the tests hold
// it to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "convert/ColourMatrices.h"
#include "convert/SampleCodec.h"
#include "limiter/LimiterSettings.h"
#include "tools/frame/PlanarPicture.h"
#include "tools/frame/ToolError.h"
#include "tools/planar/PlanarLimiter.h"

namespace vltool {

// A picture of that description, every sample 0.
inline PlanarPicture Describe(SampleFamily family, int32_t width, int32_t height, int depth,
                              int shiftX, int shiftY, bool chroma = true, bool alpha = false) {
  PlanarPicture p;
  p.family = family;
  p.width = width;
  p.height = height;
  p.bitDepth = depth;
  p.chromaShiftX = shiftX;
  p.chromaShiftY = shiftY;
  p.hasChroma = chroma;
  p.hasAlpha = alpha;
  p.Allocate();
  return p;
}
// The same for Y'CbCr.
inline PlanarPicture Describe(int32_t width, int32_t height, int depth, int shiftX, int shiftY) {
  return Describe(SampleFamily::kYCbCr, width, height, depth, shiftX, shiftY);
}

// One Y'CbCr pixel's samples of `bitDepth` bits, in the layouts' memory order
// (Cr, Cb, Y'), as the working layout reads them: the converter's studio levels
// of that depth, no matrix. And back: the converter's rounding (halves up),
// once, clamped to the depth (NaN to 0).
inline WorkingPixel YCbCrSamplesToWorking(const std::array<uint16_t, 3>& crCbY, int bitDepth) {
  namespace cv = vl::converter;
  const cv::CodeScale codes = cv::IntegerCodeScale(bitDepth);
  return {cv::ChromaCodeToUnit(static_cast<float>(crCbY[0]), codes),
          cv::ChromaCodeToUnit(static_cast<float>(crCbY[1]), codes),
          cv::LumaCodeToUnit(static_cast<float>(crCbY[2]), codes), 1.0f};
}
inline std::array<uint16_t, 3> WorkingToYCbCrSamples(const WorkingPixel& pixel, int bitDepth) {
  namespace cv = vl::converter;
  const cv::CodeScale codes = cv::IntegerCodeScale(bitDepth);
  auto sample = [&](float code) { return cv::QuantizeSample<uint16_t>(code, codes.fullRange); };
  return {sample(cv::UnitToChromaCode(cv::BoundForIntegerOutput(pixel.v), codes)),
          sample(cv::UnitToChromaCode(cv::BoundForIntegerOutput(pixel.u), codes)),
          sample(cv::UnitToLumaCode(cv::BoundForIntegerOutput(pixel.y), codes))};
}

// The sample of plane p that covers pixel (x, y): chroma planes of Y'CbCr are
// subsampled, absent ones read as neutral.
inline uint16_t CoveringSample(const PlanarPicture& picture, int p, int32_t x, int32_t y) {
  if (p == 0 || p == 3 || picture.family == SampleFamily::kRgb) {
    return picture.at(p, x, y);
  }
  if (!picture.hasChroma) {
    return static_cast<uint16_t>(1u << (picture.bitDepth - 1));  // chroma zero
  }
  return picture.at(p, x >> picture.chromaShiftX, y >> picture.chromaShiftY);
}

// Every pixel in the working layout, each luma sample with the chroma sample
// that covers it, as the module sees the picture: for measuring it.
inline void PictureToWorkingPixels(const PlanarPicture& picture,
                                   std::vector<WorkingPixel>& pixels) {
  CheckPicture(picture);
  namespace cv = vl::converter;
  const float full = cv::IntegerCodeScale(picture.bitDepth).fullRange;
  const bool rgb = picture.family == SampleFamily::kRgb;
  pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  WorkingPixel* out = pixels.data();
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x, ++out) {
      if (rgb) {  // planes G', B', R' through the RGB layouts' Rec. 601 matrix
        const cv::BasicYCbCrSample<float> w = cv::RgbToYCbCr(
            cv::BasicRgbSample<float>{static_cast<float>(picture.at(2, x, y)) / full,
                                      static_cast<float>(picture.at(0, x, y)) / full,
                                      static_cast<float>(picture.at(1, x, y)) / full},
            cv::kRec601);
        *out = {w.cr, w.cb, w.y, 1.0f};
      } else {
        *out = YCbCrSamplesToWorking({CoveringSample(picture, 2, x, y),
                                      CoveringSample(picture, 1, x, y),
                                      CoveringSample(picture, 0, x, y)},
                                     picture.bitDepth);
      }
      out->a = picture.hasAlpha ? static_cast<float>(picture.at(3, x, y)) / full : 1.0f;
    }
  }
}

// Pixels whose luma, covering chroma or alpha differ between two pictures of
// one description.
inline uint64_t CountChangedPicturePixels(const PlanarPicture& a, const PlanarPicture& b) {
  CheckPicture(a);
  CheckPicture(b);
  if (a.family != b.family || a.width != b.width || a.height != b.height ||
      a.bitDepth != b.bitDepth || a.chromaShiftX != b.chromaShiftX ||
      a.chromaShiftY != b.chromaShiftY || a.hasChroma != b.hasChroma || a.hasAlpha != b.hasAlpha) {
    throw ToolError("cannot compare pictures of different kinds");
  }
  uint64_t changed = 0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      bool differs = false;
      for (int p = 0; p < 4; ++p) {
        differs =
            differs || (a.hasPlane(p) && CoveringSample(a, p, x, y) != CoveringSample(b, p, x, y));
      }
      changed += differs ? 1 : 0;
    }
  }
  return changed;
}

}  // namespace vltool
