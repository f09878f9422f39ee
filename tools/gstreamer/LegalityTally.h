// What the element's legality messages report: over the frames of one
// interval, the share of pixels outside each window before and after
// limiting, judged against the windows the parameters set.
#pragma once

#include <cstdint>

#include "tools/frame/PlanarPicture.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {

struct WindowShares {  // percent of the pixels
  double luma = 0.0;
  double chroma = 0.0;
  double signal = 0.0;
};

class LegalityTally {
 public:
  // The windows the next pictures are judged by, in percent.
  void SetWindows(const LimitWindows& windows) { settings_.windows = windows; }
  // The picture as it came in, before it is limited in place.
  void AddBefore(const PictureBytes& picture);
  void AddAfter(const PictureBytes& picture);

  uint64_t frames() const { return frames_; }
  WindowShares Before() const { return SharesOf(before_); }
  WindowShares After() const { return SharesOf(after_); }
  void Reset();

 private:
  static WindowShares SharesOf(const PictureFigures& figures);

  QualitySettings settings_;
  PictureFigures before_;
  PictureFigures after_;
  uint64_t frames_ = 0;
};

}  // namespace vltool
