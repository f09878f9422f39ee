// No generation loss: every integer pixel converted into the working layout
// and straight back out comes back bit for bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/converter/ConverterTestSupport.h"

namespace vl::converter {
namespace {

using testing::FormatNumber;

// Converts `pixelCount` pixels of `pixels` to the working layout and back;
// returns the index of the first pixel that does not come back, or -1.
template <typename Sample>
int64_t FirstLossyPixel(uint32_t code, const std::vector<Sample>& pixels) {
  const auto count = static_cast<int32_t>(pixels.size() / 4);
  std::vector<float> working(pixels.size());
  std::vector<Sample> back(pixels.size());
  const int32_t format = FormatNumber(code);
  EXPECT_EQ(ConvertImage(pixels.data(), 0, format, working.data(), 0, kConverterFloatVUYA, count, 1,
                         kConvertModeWithAlpha),
            0);
  EXPECT_EQ(ConvertImage(working.data(), 0, kConverterFloatVUYA, back.data(), 0, format, count, 1,
                         kConvertModeWithAlpha),
            0);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (back[i] != pixels[i]) {
      return static_cast<int64_t>(i / 4);
    }
  }
  return -1;
}

// Every combination of the three colour codes 0..255 (2^24 pixels, in 256
// rows of 65536), with the alpha running through all 256 values along the way.
void ExpectEveryEightBitPixelSurvives(uint32_t code) {
  std::vector<uint8_t> row(std::size_t{4} * 65536);
  for (int first = 0; first < 256; ++first) {
    for (int rest = 0; rest < 65536; ++rest) {
      uint8_t* p = &row[4 * static_cast<std::size_t>(rest)];
      p[0] = static_cast<uint8_t>(rest & 0xff);
      p[1] = static_cast<uint8_t>(rest >> 8);
      p[2] = static_cast<uint8_t>(first);
      p[3] = static_cast<uint8_t>((rest * 7 + first * 13) & 0xff);
    }
    const int64_t lost = FirstLossyPixel(code, row);
    ASSERT_EQ(lost, -1) << "first sample " << first << ", pixel " << int{row[4 * lost]} << " "
                        << int{row[4 * lost + 1]} << " " << int{row[4 * lost + 2]} << " "
                        << int{row[4 * lost + 3]};
  }
}

TEST(RoundTrip, EveryEightBitRgbPixel) {
  ExpectEveryEightBitPixelSurvives(kPixelFormatBgra8);
}

// Including the codes outside the nominal 16..235 / 16..240.
TEST(RoundTrip, EveryEightBitRec601YCbCrPixel) {
  ExpectEveryEightBitPixelSurvives(kPixelFormatVuya8);
}

TEST(RoundTrip, EveryEightBitRec709YCbCrPixel) {
  ExpectEveryEightBitPixelSurvives(kPixelFormatVuya709u8);
}

// 16 bits: every value of each component against the corners and centre of
// the other three, then four million pixels drawn at random (fixed seed).
void ExpectSixteenBitPixelsSurvive(uint32_t code) {
  const uint16_t anchors[] = {0, 1, 4096, 32768, 60160, 65534, 65535};
  std::vector<uint16_t> pixels;
  for (int channel = 0; channel < 4; ++channel) {
    for (uint16_t other : anchors) {
      for (uint32_t value = 0; value < 65536; ++value) {
        uint16_t p[4] = {other, static_cast<uint16_t>(65535 - other), other, 65535};
        p[channel] = static_cast<uint16_t>(value);
        pixels.insert(pixels.end(), p, p + 4);
      }
    }
  }
  ASSERT_EQ(FirstLossyPixel(code, pixels), -1);

  std::mt19937 random(20260101);
  std::uniform_int_distribution<uint32_t> sample(0, 65535);
  pixels.assign(4u << 20, 0);
  for (int block = 0; block < 4; ++block) {
    for (uint16_t& s : pixels) {
      s = static_cast<uint16_t>(sample(random));
    }
    const int64_t lost = FirstLossyPixel(code, pixels);
    ASSERT_EQ(lost, -1) << pixels[4 * lost] << " " << pixels[4 * lost + 1] << " "
                        << pixels[4 * lost + 2] << " " << pixels[4 * lost + 3];
  }
}

TEST(RoundTrip, SixteenBitRgbPixels) {
  ExpectSixteenBitPixelsSurvive(kPixelFormatBgra16);
}

TEST(RoundTrip, SixteenBitRec601YCbCrPixels) {
  ExpectSixteenBitPixelsSurvive(kPixelFormatVuya16);
}

}  // namespace
}  // namespace vl::converter
