// A picture's integer samples as the module's working values, and back: the
// converter's studio levels at the picture's own depth, its rounding (halves
// up) once on the way back, clamped to the depth (NaN to 0).
#pragma once

#include <array>
#include <cstdint>

#include "convert/SampleCodec.h"
#include "limiter/LimiterSettings.h"

namespace vltool {

// The converter's codes at the picture's own depth.
struct DepthScale {
  vl::converter::CodeScale codes;
  uint16_t neutral;  // chroma zero: 2^(depth - 1)
};

inline DepthScale ScaleOf(int bitDepth) {
  return {vl::converter::IntegerCodeScale(bitDepth), static_cast<uint16_t>(1u << (bitDepth - 1))};
}

// A unit value to its sample, rounded once with the converter's rounding.
[[gnu::always_inline]] inline uint16_t ToSample(float code, const DepthScale& s) {
  return vl::converter::QuantizeSample<uint16_t>(code, s.codes.fullRange);
}

// Y'CbCr samples (memory order V, U, Y) as the Rec. 601 layouts read them:
// Y' as Y, Cb as U, Cr as V, no matrix.
[[gnu::always_inline]] inline WorkingPixel YCbCrToWorking(const std::array<uint16_t, 3>& c,
                                                          const DepthScale& s) {
  namespace cv = vl::converter;
  return {cv::ChromaCodeToUnit(static_cast<float>(c[0]), s.codes),
          cv::ChromaCodeToUnit(static_cast<float>(c[1]), s.codes),
          cv::LumaCodeToUnit(static_cast<float>(c[2]), s.codes), 1.0f};
}

[[gnu::always_inline]] inline std::array<uint16_t, 3> WorkingToYCbCr(const WorkingPixel& w,
                                                                     const DepthScale& s) {
  namespace cv = vl::converter;
  return {ToSample(cv::UnitToChromaCode(cv::BoundForIntegerOutput(w.v), s.codes), s),
          ToSample(cv::UnitToChromaCode(cv::BoundForIntegerOutput(w.u), s.codes), s),
          ToSample(cv::UnitToLumaCode(cv::BoundForIntegerOutput(w.y), s.codes), s)};
}

}  // namespace vltool
