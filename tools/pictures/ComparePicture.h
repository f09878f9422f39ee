// Input and output side by side, each under its title, for judging what the
// limiter did by eye.
#pragma once

#include <string>

#include "tools/measure/PictureLegality.h"
#include "tools/pictures/PictureCanvas.h"

namespace vltool {

// Each side is shown at 1/k of its size, k the smallest whole number that
// brings it within kComparePanelMaxWidth, on a side at least kCompareMinSide
// wide; the picture is 2 x side + 3 x kCompareGap wide and
// kCompareTitleHeight + height / k + kCompareGap high.
inline constexpr int kComparePanelMaxWidth = 960;
inline constexpr int kCompareMinSide = 240;
inline constexpr int kCompareTitleHeight = 30;
inline constexpr int kCompareGap = 8;
int CompareReduction(int width);

PictureCanvas DrawCompare(const PictureSamples& input, const std::string& inputTitle,
                          const PictureSamples& output, const std::string& outputTitle);

}  // namespace vltool
