// Where a picture is illegal: the picture in grey at full size, each pixel
// outside a window in that window's colour (outside several: diagonal stripes
// of their colours), and below it a legend with the shares. The marks come
// from the same classification as the report's counts, so they are exactly
// the pixels it counts.
#pragma once

#include <array>
#include <string>

#include "tools/measure/PictureLegality.h"
#include "tools/pictures/PictureCanvas.h"

namespace vltool {

// The marks, by OutsideKind: none of them is a grey (r = g = b).
inline constexpr std::array<Rgb, kOutsideKindCount> kHighlightColours{
    {{255, 40, 40}, {255, 0, 255}, {255, 220, 0}, {40, 120, 255}, {0, 220, 220}}};
inline constexpr int kHighlightLegendHeight = 148;
inline constexpr int kHighlightMinWidth = 600;

// max(width, kHighlightMinWidth) x (height + kHighlightLegendHeight); the
// picture's pixels at the top left, one for one.
PictureCanvas DrawHighlight(const PictureSamples& picture, const QualitySettings& settings,
                            const std::string& title);

}  // namespace vltool
