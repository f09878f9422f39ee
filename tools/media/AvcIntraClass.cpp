#include "tools/media/AvcIntraClass.h"

#include <cmath>

namespace vltool {

namespace {

struct Size {
  int width;
  int height;
};

struct ClassShape {
  int avcIntraClass;
  int profileIdc;  // 110 High 10, 122 High 4:2:2 (with constraint_set3: Intra)
  int chromaFormatIdc;
  Size sizes[2];
  // Coded bits per luma sample of a picture as libx264 writes the class
  // (1080 and 720 lines at 25 fps: 1.46 and 1.66, 2.20 and 2.49, 4.4).
  double bitsPerSample;
};

constexpr ClassShape kClasses[] = {
    {50, 110, 1, {{1440, 1080}, {960, 720}}, 1.55},
    {100, 122, 2, {{1920, 1080}, {1280, 720}}, 2.35},
    {200, 122, 2, {{1920, 1080}, {1280, 720}}, 4.6},
};

// The frame rates libx264 codes the classes at.
constexpr struct {
  int num;
  int den;
} kRates[] = {{24000, 1001}, {25, 1}, {30000, 1001}, {50, 1}, {60000, 1001}};

// A picture of the class may be this much smaller or larger than the
// class's usual size (the classes lie a factor of 1.5 to 2 apart).
constexpr double kSizeFactor = 1.4;

}  // namespace

int AvcIntraClass(const AvcSequenceHeader& header, int width, int height, int rateNum,
                  int rateDen, int64_t bitsPerPicture) {
  if (!header.constraintSet3 || header.bitDepthLuma != 10 || bitsPerPicture <= 0 ||
      width <= 0 || height <= 0) {
    return 0;
  }
  bool rateFits = false;
  for (const auto& rate : kRates) {
    rateFits = rateFits || (int64_t{rate.num} * rateDen == int64_t{rateNum} * rate.den);
  }
  if (!rateFits) {
    return 0;
  }
  const double perSample =
      static_cast<double>(bitsPerPicture) / (static_cast<double>(width) * height);
  int best = 0;
  double bestDistance = std::log(kSizeFactor);
  for (const ClassShape& shape : kClasses) {
    const bool sizeFits = (shape.sizes[0].width == width && shape.sizes[0].height == height) ||
                          (shape.sizes[1].width == width && shape.sizes[1].height == height);
    if (!sizeFits || shape.profileIdc != header.profileIdc ||
        shape.chromaFormatIdc != header.chromaFormatIdc) {
      continue;
    }
    const double distance = std::abs(std::log(perSample / shape.bitsPerSample));
    if (distance <= bestDistance) {
      best = shape.avcIntraClass;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace vltool
