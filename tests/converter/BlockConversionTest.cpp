// The conversions ConvertImage runs (SSE2 on x86-64) and the plain block
// conversion against the pixel-at-a-time one, byte for byte, for every pair
// of layouts, and the rounding they rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "convert/RowConversion.h"
#include "convert/SampleQuantize.h"

namespace vl::converter {
namespace {

// Random samples; for float layouts a mix of ordinary values, values far out
// of range and the special ones.
std::vector<unsigned char> RandomRow(const PixelFormatTraits& f, std::size_t pixels,
                                     std::mt19937& random) {
  std::vector<unsigned char> row(pixels * f.bytesPerPixel);
  if (f.sample != SampleType::kFloat32) {
    for (unsigned char& b : row) {
      b = static_cast<unsigned char>(random());
    }
    return row;
  }
  const float specials[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -0.5f,
                            1e-40f,
                            3e38f,
                            -3e38f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  std::uniform_real_distribution<float> ordinary(-0.75f, 1.25f);
  for (std::size_t i = 0; i < row.size(); i += 4) {
    const uint32_t pick = random() % 16;
    const float v = pick < 10 ? specials[pick] : ordinary(random);
    std::memcpy(&row[i], &v, 4);
  }
  return row;
}

TEST(BlockConversion, MatchesPixelAtATimeForEveryPairOfLayouts) {
  struct Fast {
    const char* name;
    const ConvertRowTable& functions;
  };
  const Fast fastConversions[] = {{"the selected conversion", kConvertRowFunctions},
                                  {"the plain block conversion", kConvertRowInBlocksFunctions}};
  for (const Fast& conversion : fastConversions) {
    std::mt19937 random(4711);
    // Widths around the block size, and every remainder of the SSE2 groups of
    // four; rows start at odd addresses.
    for (std::size_t width :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, kConvertBlockPixels - 1,
          kConvertBlockPixels, kConvertBlockPixels + 1, std::size_t{1000}}) {
      for (std::size_t s = 0; s < kPixelFormatCount; ++s) {
        for (std::size_t d = 0; d < kPixelFormatCount; ++d) {
          if (s == d) {
            continue;  // a byte copy, not a conversion
          }
          const PixelFormatTraits& dst = kPixelFormats[d];
          std::vector<unsigned char> src = RandomRow(kPixelFormats[s], width, random);
          src.insert(src.begin(), 0);
          const std::size_t dstBytes = width * dst.bytesPerPixel;
          std::vector<unsigned char> fast(dstBytes + 1, 0xAB);
          std::vector<unsigned char> reference(dstBytes + 1, 0xCD);
          conversion.functions[s][d](src.data() + 1, fast.data() + 1, width);
          kConvertRowByPixelsFunctions[s][d](src.data() + 1, reference.data() + 1, width);
          // Bit for bit, NaNs included: float layouts write every NaN as one quiet NaN.
          EXPECT_EQ(std::memcmp(fast.data() + 1, reference.data() + 1, dstBytes), 0)
              << conversion.name << " from " << s << " to " << d << ", width " << width;
          EXPECT_EQ(fast[0], 0xAB);
        }
      }
    }
  }
}

// Round half up and clamp, worked out in double.
int ReferenceQuantize(float x, int max) {
  if (std::isnan(x)) {
    return 0;
  }
  const double r = std::floor(static_cast<double>(x) + 0.5);
  return r < 0 ? 0 : (r > max ? max : static_cast<int>(r));
}

// Every code k and k + 0.5, four floats either side of each: where rounding
// to nearest goes wrong if it is going to.
TEST(QuantizeSample, RoundsHalfUpAndClampsAroundEveryCode) {
  for (int k = -2; k <= 65537; ++k) {
    for (float centre : {static_cast<float>(k), static_cast<float>(k) + 0.5f}) {
      float x = centre;
      for (int step = 0; step < 4; ++step) {
        x = std::nextafter(x, -1e9f);
      }
      for (int step = 0; step < 9; ++step, x = std::nextafter(x, 1e9f)) {
        ASSERT_EQ(QuantizeSample<uint16_t>(x), ReferenceQuantize(x, 65535)) << x;
        if (k < 260) {
          ASSERT_EQ(QuantizeSample<uint8_t>(x), ReferenceQuantize(x, 255)) << x;
        }
      }
    }
  }
  // The tie-breaking bias would fail here if it were exactly one half.
  EXPECT_EQ(QuantizeSample<uint8_t>(std::nextafter(0.5f, 0.0f)), 0);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(QuantizeSample<uint8_t>(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(QuantizeSample<uint8_t>(inf), 255);
  EXPECT_EQ(QuantizeSample<uint16_t>(inf), 65535);
  EXPECT_EQ(QuantizeSample<uint16_t>(-inf), 0);
  EXPECT_EQ(QuantizeSample<uint16_t>(3e38f), 65535);
  EXPECT_EQ(QuantizeSample<uint16_t>(std::numeric_limits<float>::denorm_min()), 0);
}

}  // namespace
}  // namespace vl::converter
