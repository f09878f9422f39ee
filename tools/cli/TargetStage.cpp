#include "tools/cli/TargetStage.h"

#include <algorithm>
#include <cmath>

namespace vltool {

namespace {

// What libx264 at the program's constant quality adds beyond a window it
// was handed the picture inside, in percent of the nominal range, is some
// 2 to 9 on saturated edges (the extremes; within R 103's area far less):
// 2 % lets such pictures pass as first written. Its first verdicts come
// back some sixty pictures late (its look-ahead and frame threads), and
// every picture until then would otherwise be made again with its group.
constexpr double kFirstPullPercent = 2.0;

}  // namespace

TargetStage::TargetStage(DeliveryTarget target, const QualitySettings& settings)
    : settings_(settings), windows_(WindowsOfTarget(target, settings)) {
  auto add = [&](Measure measure, const Window& w) {
    if (std::isfinite(w.minimum)) {
      bounds_.push_back({measure, true, w.minimum});
    }
    if (std::isfinite(w.maximum)) {
      bounds_.push_back({measure, false, w.maximum});
    }
  };
  add(Measure::kLuma, windows_.luma);
  add(Measure::kRgb, windows_.rgb);
  add(Measure::kPeaks, windows_.peaks);
}

GamutLimits TargetStage::LimitsPulledIn(YCbCrMatrix matrix,
                                        const std::vector<double>& pullIn) const {
  Window luma = windows_.luma;
  Window rgb = windows_.rgb;
  Window peaks = windows_.peaks;
  for (size_t i = 0; i < bounds_.size() && i < pullIn.size(); ++i) {
    const Bound& b = bounds_[i];
    Window& w = b.measure == Measure::kLuma ? luma : b.measure == Measure::kRgb ? rgb : peaks;
    const auto pull = static_cast<float>(std::max(pullIn[i], 0.0));
    (b.low ? w.minimum : w.maximum) = b.low ? b.value + pull : b.value - pull;
  }
  GamutLimits limits;
  limits.luma = luma;
  if (IsBounded(rgb)) {
    limits.rgb = rgb;
  }
  if (IsBounded(peaks)) {
    limits.peaks = peaks;
  }
  limits.matrix = matrix;
  limits.toleranceCodes = settings_.toleranceCodes;
  return limits;
}

uint64_t TargetStage::Apply(const PictureBytes& picture, YCbCrMatrix matrix,
                            const std::vector<double>& pullIn, GamutScratch& scratch) const {
  if (!GamutTakes(picture.shape, picture.sampleBytes)) {
    return 0;
  }
  return LimitGamut(picture, LimitsPulledIn(matrix, pullIn), scratch).pixelsChanged;
}

uint64_t TargetStage::Apply(Frame& frame, const FrameStorage& storage) const {
  return LimitGamutFrame(frame, LimitsPulledIn(YCbCrMatrix::kRec601, {}), storage).pixelsChanged;
}

std::vector<double> TargetStage::FirstPullIn() const {
  return std::vector<double>(bounds_.size(), kFirstPullPercent);
}

WrittenVerdict TargetStage::Judge(const PictureBytes& written, YCbCrMatrix matrix) const {
  QualitySettings settings = settings_;
  settings.matrix = matrix;
  const PictureFigures figures = MeasurePicture(PictureSamples(written, matrix), settings);
  const bool passes = vltool::Judge(figures, settings).pass;
  WrittenVerdict verdict;
  // One luma code value of the written samples, in percent.
  verdict.code = 100.0 / (219.0 * std::ldexp(1.0, written.shape.bitDepth - 8));
  for (const Bound& b : bounds_) {
    double extreme = 0.0;
    switch (b.measure) {
      case Measure::kLuma:
        extreme = b.low ? figures.lumaMin : figures.lumaMax;
        break;
      case Measure::kRgb:
        extreme = b.low ? figures.rgbMin : figures.rgbMax;
        break;
      case Measure::kPeaks:
        extreme = b.low ? figures.peakLow : figures.peakHigh;
        break;
    }
    double beyond = b.low ? b.value - extreme : extreme - b.value;
    if (!std::isfinite(beyond)) {
      beyond = 0.0;  // no pixel measured (NaN only)
    }
    // A picture the verdict passes (within R 103's area) needs no try.
    verdict.beyond.push_back(passes ? std::min(beyond, 0.0) : beyond);
  }
  if (!passes && std::none_of(verdict.beyond.begin(), verdict.beyond.end(),
                              [](double v) { return v > 0.0; })) {
    // Outside by less than the extremes show (within the tolerance of one
    // bound, beyond another's): pull every window in by a code.
    for (double& v : verdict.beyond) {
      v = std::max(v, verdict.code);
    }
  }
  return verdict;
}

}  // namespace vltool
