/*
 * Shows where a picture leaves its limits: marked pixels in the colour of the limit they break,
 * the others in dim grey, with a legend of shares below. OutsideMap supplies one byte per pixel
 * with a bit for each kind. A single pass over the pixels both paints them and gathers the counts,
 * so the legend can only be written after it.
 */
#include "tools/pictures/HighlightPicture.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vltool {

namespace {

constexpr int kStripe = 4;  // width of the diagonal stripes where kinds overlap

std::string Share(const char* name, const Window& w, uint64_t count, uint64_t pixels) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %g .. %g %%: %.2f %% (%llu pixels)", name,
                static_cast<double>(w.minimum), static_cast<double>(w.maximum),
                Percent(count, pixels), static_cast<unsigned long long>(count));
  return text;
}

}  // namespace

PictureCanvas DrawHighlight(const PictureSamples& picture, const QualitySettings& settings,
                            const std::string& title) {
  const int width = picture.width();
  const int height = picture.height();
  PictureCanvas canvas(std::max(width, kHighlightMinWidth), height + kHighlightLegendHeight,
                       {24, 24, 24});
  const std::vector<uint8_t> map = OutsideMap(picture, settings);
  std::array<uint64_t, kOutsideKindCount> counts{};
  uint64_t marked = 0;
  std::vector<UnitSample> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    picture.Row(y, row.data());
    for (int x = 0; x < width; ++x) {
      const uint8_t bits = map[static_cast<size_t>(y) * width + x];
      if (bits == 0) {
        // Grey, dimmed so the marks stand out; never one of their colours.
        const float luma = row[static_cast<size_t>(x)].y;
        // Luma 0 gives 40 and luma 1 gives 190; the clamp catches values beyond that range, and
        // NaN, the one value unequal to itself, is drawn as 40.
        const float level = std::clamp(luma == luma ? 40.0f + 150.0f * luma : 40.0f, 16.0f, 200.0f);
        const auto g = static_cast<unsigned char>(level);
        canvas.Put(x, y, {g, g, g});
        continue;
      }
      // Counted once per pixel, while `counts` grows for each kind set, so the legend's shares may
      // add up to more than this total.
      ++marked;
      int kinds[kOutsideKindCount];
      int n = 0;
      for (int k = 0; k < kOutsideKindCount; ++k) {
        if ((bits >> k) & 1u) {
          kinds[n++] = k;
          ++counts[static_cast<size_t>(k)];
        }
      }
      // With two kinds, x + y of 0 to 3 takes the first, 4 to 7 the second, 8 to 11 the first
      // again. This needs n above 0: a map byte with only bits at or above kOutsideKindCount would
      // divide by zero.
      canvas.Put(x, y, kHighlightColours[static_cast<size_t>(kinds[((x + y) / kStripe) % n])]);
    }
  }

  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // In percent, widened equally at both ends: a range of 5 gives -5 .. 105.
  const Window r103{-settings.r103RangePercent, 100.0f + settings.r103RangePercent};
  const LimitWindows& w = settings.windows;
  int y = height + 22;
  canvas.TextWithin(10, y, title, 15, canvas.width() - 20, {230, 230, 230});
  // The order must follow the kind numbers, because the loop below pairs lines[k] with
  // kHighlightColours[k].
  const std::string lines[kOutsideKindCount] = {
      Share("outside the luma window", w.luma, counts[kOutsideLuma], pixels),
      Share("outside the chroma window", w.chroma, counts[kOutsideChroma], pixels),
      Share("outside the signal window", w.signal, counts[kOutsideSignal], pixels),
      Share("Y' outside EBU R 103", r103, counts[kOutsideR103Luma], pixels),
      Share("R'G'B' outside EBU R 103", r103, counts[kOutsideRgb], pixels)};
  for (int k = 0; k < kOutsideKindCount; ++k) {
    y += 19;
    canvas.Fill(10, y - 11, 14, 12, kHighlightColours[static_cast<size_t>(k)]);
    canvas.Text(32, y, lines[k], 13, {220, 220, 220});
  }
  // With five kinds this last baseline lies 22 + 5 * 19 + 21 = 138 below the picture, which
  // kHighlightLegendHeight has to leave room for.
  y += 21;
  char total[128];
  std::snprintf(total, sizeof total, "marked: %.2f %% (%llu pixels; stripes where several apply)",
                Percent(marked, pixels), static_cast<unsigned long long>(marked));
  canvas.Text(10, y, total, 13, {220, 220, 220});
  return canvas;
}

}  // namespace vltool
