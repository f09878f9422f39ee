// The row kernel against LimitPixel applied pixel by pixel.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/LimitPixel.h"
#include "render/LimitRow.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

// Windows and tonal ramps drawn over the parameters' ranges, now and then
// with a softness of 0 or softer shadows than highlights.
LimiterSettings RandomSettings(std::mt19937& engine) {
  auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(engine);
  };
  auto softness = [&] {
    return std::uniform_int_distribution<int>(0, 3)(engine) == 0 ? 0.0f : uniform(0.0f, 0.3f);
  };
  return {uniform(-30, 30),
          uniform(70, 130),
          uniform(-30, 30),
          uniform(70, 130),
          uniform(-30, 30),
          uniform(70, 130),
          uniform(0, 1),
          softness(),
          uniform(0, 1),
          softness(),
          4,
          5};
}

std::vector<LimiterSettings> SettingsToTry() {
  std::vector<LimiterSettings> all;
  std::mt19937 engine(23);
  std::vector<LimiterSettings> bases{DefaultSettings()};
  for (int i = 0; i < 6; ++i) bases.push_back(RandomSettings(engine));
  for (const LimiterSettings& base : bases) {
    for (int32_t axis = 0; axis <= 5; ++axis) {
      for (int32_t method = 0; method <= 6; ++method) {
        all.push_back(WithAxisAndMethod(base, axis, method));
      }
    }
  }
  return all;
}

// Odd widths, NaN, infinities, signed zeros and limits included; a guard
// pixel past the end of the row must stay untouched.
TEST(LimitRow, MatchesLimitPixelBitForBit) {
  constexpr int32_t kWidth = 1013;
  const WorkingPixel guard{1.5f, -2.5f, 3.5f, -4.5f};
  PixelSource source(29, true);
  std::vector<WorkingPixel> row(kWidth);
  for (WorkingPixel& p : row) p = source.Next();

  for (const LimiterSettings& s : SettingsToTry()) {
    std::vector<WorkingPixel> out(kWidth + 1, guard);
    LimitRow(row.data(), out.data(), kWidth, s);
    std::vector<WorkingPixel> inPlace = row;
    inPlace.push_back(guard);
    LimitRow(inPlace.data(), inPlace.data(), kWidth, s);

    for (int32_t i = 0; i < kWidth; ++i) {
      const PixelBits expected = Bits(LimitPixel(row[static_cast<size_t>(i)], s));
      ASSERT_EQ(Bits(out[static_cast<size_t>(i)]), expected)
          << "pixel " << i << " axis " << s.reductionAxis << " method " << s.reductionMethod;
      ASSERT_EQ(Bits(inPlace[static_cast<size_t>(i)]), expected)
          << "in place, pixel " << i << " axis " << s.reductionAxis << " method "
          << s.reductionMethod;
    }
    EXPECT_EQ(Bits(out.back()), Bits(guard));
    EXPECT_EQ(Bits(inPlace.back()), Bits(guard));
  }
}

TEST(LimitRow, EmptyRowWritesNothing) {
  const WorkingPixel guard{1.5f, -2.5f, 3.5f, -4.5f};
  WorkingPixel out = guard;
  const WorkingPixel in{0.9f, 0.9f, 2.0f, 1.0f};
  LimitRow(&in, &out, 0, DefaultSettings());
  EXPECT_EQ(Bits(out), Bits(guard));
}

}  // namespace
