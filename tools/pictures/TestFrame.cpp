/*
 * Builds a picture of four bands, top to bottom: full bars, 75 % bars, a neutral ramp and
 * oversaturated patches. A first pass writes RGB, the frame is converted, and a second pass then
 * changes only the rows below the bars, directly in Y'CbCr.
 */
#include "tools/pictures/TestFrame.h"

#include <algorithm>
#include <array>

#include "tools/frame/ToolError.h"

namespace vltool {

namespace {

struct Rgb {
  float r, g, b;
};

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<Rgb, 8> kBars{
    {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};

// Red, green, blue, cyan, magenta, yellow.
constexpr std::array<Rgb, 6> kPrimariesAndSecondaries{
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}}};

constexpr float kOversaturation = 1.25f;
constexpr float kRampBottom = -0.10f;
constexpr float kRampTop = 1.10f;

}  // namespace

Frame MakeTestFrame(int32_t width, int32_t height) {
  // At 8 columns each bar still gets one, and at 4 rows the band ends are 1, 2 and 3, one row per
  // band.
  if (width < 8 || height < 4) {
    throw ToolError("the test frame needs at least 8 x 4 pixels");
  }
  // A height of 540 gives ends at 189, 324 and 432.
  const int32_t fullBarsEnd = height * 35 / 100;
  const int32_t barsEnd = height * 60 / 100;
  const int32_t rampEnd = height * 80 / 100;

  // Bars and patches start as RGB and go to Y'CbCr through the host's converter.
  Frame rgb = MakeFrame(kPixelFormatBgra32f, width, height);
  auto* rgbPixels = reinterpret_cast<float*>(rgb.pixels.data());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      Rgb c{0, 0, 0};
      float level = 1.0f;
      if (y < barsEnd) {
        // Integer scaling spreads the 8 bars evenly: at width 960 each takes 120 columns, and the
        // last column gives index 7.
        c = kBars[static_cast<size_t>(x) * kBars.size() / static_cast<size_t>(width)];
        if (y >= fullBarsEnd) {
          level = 0.75f;
        }
      } else if (y >= rampEnd) {
        c = kPrimariesAndSecondaries[static_cast<size_t>(x) * kPrimariesAndSecondaries.size() /
                                     static_cast<size_t>(width)];
      }
      float* p = rgbPixels + (static_cast<size_t>(y) * width + x) * 4;
      p[0] = c.b * level;
      p[1] = c.g * level;
      p[2] = c.r * level;
      p[3] = 1.0f;
    }
  }
  Frame frame = ConvertFrame(rgb, kPixelFormatVuya32f);
  auto* pixels = reinterpret_cast<WorkingPixel*>(frame.pixels.data());
  for (int32_t y = barsEnd; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      WorkingPixel& p = pixels[static_cast<size_t>(y) * width + x];
      if (y < rampEnd) {
        // Dividing by width - 1 makes the last column reach the top of the ramp exactly.
        const float t = static_cast<float>(x) / static_cast<float>(width - 1);
        p = {0.0f, 0.0f, kRampBottom + (kRampTop - kRampBottom) * t, 1.0f};
      } else {
        // Scaling u and v around zero raises the chroma and leaves luma alone: 0.5 becomes 0.625.
        p.u *= kOversaturation;
        p.v *= kOversaturation;
      }
    }
  }
  return frame;
}

}  // namespace vltool
