#include "tools/gstreamer/LegalityTally.h"

namespace vltool {

namespace {

// Y'CbCr is measured on its own samples; the matrix only makes R'G'B', which
// no window here looks at.
PictureFigures Measure(const PictureBytes& picture, const QualitySettings& settings) {
  return MeasurePicture(PictureSamples(picture, YCbCrMatrix::kRec709), settings);
}

}  // namespace

void LegalityTally::AddBefore(const PictureBytes& picture) {
  before_.Merge(Measure(picture, settings_));
  ++frames_;
}

void LegalityTally::AddAfter(const PictureBytes& picture) {
  after_.Merge(Measure(picture, settings_));
}

void LegalityTally::Reset() {
  before_ = {};
  after_ = {};
  frames_ = 0;
}

WindowShares LegalityTally::SharesOf(const PictureFigures& figures) {
  return {Percent(figures.outside[kOutsideLuma], figures.pixels),
          Percent(figures.outside[kOutsideChroma], figures.pixels),
          Percent(figures.outside[kOutsideSignal], figures.pixels)};
}

}  // namespace vltool
