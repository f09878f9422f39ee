/*
 * Draws two pictures next to each other on one canvas, each shrunk by averaging blocks of pixels.
 * DrawCompare picks one reduction from the wider picture and uses it for both, so the same detail
 * has the same size on either side. DrawReduced then works row by row through PictureSamples and
 * never holds more than one source row.
 */
#include "tools/pictures/ComparePicture.h"

#include <algorithm>
#include <vector>

namespace vltool {

namespace {

// The picture's R'G'B', averaged over k x k blocks, at (x0, y0).
void DrawReduced(PictureCanvas& canvas, int x0, int y0, const PictureSamples& picture, int k) {
  // Whole blocks only; what is left over at the right and bottom is not drawn. At width 1921 and k
  // = 3 that is 640 blocks and one column dropped.
  const int width = picture.width() / k;
  const int height = picture.height() / k;
  std::vector<UnitSample> row(static_cast<size_t>(picture.width()));
  std::vector<float> sums(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    for (int dy = 0; dy < k; ++dy) {
      picture.Row(y * k + dy, row.data());
      for (int x = 0; x < width * k; ++x) {
        const UnitSample& s = row[static_cast<size_t>(x)];
        float* sum = &sums[static_cast<size_t>(x / k) * 3];
        // NaN shows as black.
        sum[0] += s.r == s.r ? std::clamp(s.r, 0.0f, 1.0f) : 0.0f;
        sum[1] += s.g == s.g ? std::clamp(s.g, 0.0f, 1.0f) : 0.0f;
        sum[2] += s.b == s.b ? std::clamp(s.b, 0.0f, 1.0f) : 0.0f;
      }
    }
    // Each sum is at most k * k, so this maps the average to 0..255; the 0.5 added below rounds to
    // nearest.
    const float scale = 255.0f / static_cast<float>(k * k);
    for (int x = 0; x < width; ++x) {
      const float* sum = &sums[static_cast<size_t>(x) * 3];
      canvas.Put(x0 + x, y0 + y,
                 {static_cast<unsigned char>(sum[0] * scale + 0.5f),
                  static_cast<unsigned char>(sum[1] * scale + 0.5f),
                  static_cast<unsigned char>(sum[2] * scale + 0.5f)});
    }
  }
}

}  // namespace

int CompareReduction(int width) {
  // Division rounded up: 960 gives 1, 961 gives 2, 1921 gives 3. The lower bound keeps a width of
  // 0 from giving a divisor of 0.
  return std::max(1, (width + kComparePanelMaxWidth - 1) / kComparePanelMaxWidth);
}

PictureCanvas DrawCompare(const PictureSamples& input, const std::string& inputTitle,
                          const PictureSamples& output, const std::string& outputTitle) {
  const int k = CompareReduction(std::max(input.width(), output.width()));
  const int side = std::max(kCompareMinSide, std::max(input.width(), output.width()) / k);
  const int height = std::max(input.height(), output.height()) / k;
  PictureCanvas canvas(2 * side + 3 * kCompareGap, kCompareTitleHeight + height + kCompareGap,
                       {24, 24, 28});
  const int x1 = kCompareGap;
  const int x2 = 2 * kCompareGap + side;
  canvas.TextWithin(x1, 21, inputTitle, 15, side, {230, 230, 230});
  canvas.TextWithin(x2, 21, outputTitle, 15, side, {230, 230, 230});
  DrawReduced(canvas, x1, kCompareTitleHeight, input, k);
  DrawReduced(canvas, x2, kCompareTitleHeight, output, k);
  return canvas;
}

}  // namespace vltool
