// A delivery target's part in a run: the gamut stage each limited picture
// goes through, with the target's windows pulled in by what the encoder is
// known to add, and the judge of each picture as written, whose verdict has
// a picture that fails made again.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/frame/Frame.h"
#include "tools/frame/PlanarPicture.h"
#include "tools/gamut/GamutFrame.h"
#include "tools/gamut/GamutStage.h"
#include "tools/measure/DeliveryTarget.h"
#include "tools/measure/PictureLegality.h"
#include "tools/media/GroupRetry.h"

namespace vltool {

class TargetStage {
 public:
  // `settings`: the quality settings the run's verdict judges by (the
  // target's, see JudgedByTarget).
  TargetStage(DeliveryTarget target, const QualitySettings& settings);

  // `picture` brought inside the target's windows in place, each window
  // pulled in by pullIn[w] percent (the judge's windows, in its order; empty:
  // as the target has them). Returns the pixels it changed; a picture the
  // stage does not take (R'G'B' samples) is left as it is.
  uint64_t Apply(const PictureBytes& picture, YCbCrMatrix matrix,
                 const std::vector<double>& pullIn, GamutScratch& scratch) const;
  // A frame in a host layout (an image or a raw frame) brought inside the
  // target's windows in place, judged as `storage` will keep it. Returns the
  // pixels it changed.
  uint64_t Apply(Frame& frame, const FrameStorage& storage) const;

  // How a written picture stands against the target: by how many percent it
  // lies beyond each bounded window (the low and high bounds of Y', R'G'B'
  // and the composite peaks that the target holds, in that order); nothing
  // beyond where the picture passes the target's verdict (R 103's area).
  WrittenVerdict Judge(const PictureBytes& written, YCbCrMatrix matrix) const;

  // How far a long-GOP encoder's pictures are pulled in before any verdict
  // has come back (the judge's windows, in its order).
  std::vector<double> FirstPullIn() const;

 private:
  enum class Measure { kLuma, kRgb, kPeaks };
  struct Bound {
    Measure measure;
    bool low;
    float value;
  };
  GamutLimits LimitsPulledIn(YCbCrMatrix matrix, const std::vector<double>& pullIn) const;

  QualitySettings settings_;
  TargetWindows windows_;
  std::vector<Bound> bounds_;  // the judge's windows
};

}  // namespace vltool
