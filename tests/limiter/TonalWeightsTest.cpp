#include <gtest/gtest.h>

#include <cmath>

#include "limiter/TonalWeights.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

TEST(TonalWeights, RampsOfTheDefaultSettings) {
  const LimiterSettings s = DefaultLimiterSettings();
  const float shadowEnd = s.shadowThreshold + s.shadowSoftness;
  struct Case {
    float y, shadow;
  };
  const Case shadows[] = {
      {0.0f, 1.0f},
      {s.shadowThreshold, 1.0f},
      {s.shadowThreshold + s.shadowSoftness / 4.0f, 0.75f},
      {s.shadowThreshold + s.shadowSoftness / 2.0f, 0.5f},
      {shadowEnd, 0.0f},
      {1.0f, 0.0f},
  };
  for (const Case& c : shadows) {
    EXPECT_NEAR(ShadowWeight(c.y, s), c.shadow, 1e-5f) << c.y;
  }

  EXPECT_EQ(HighlightWeight(0.705f, s), 0.0f);
  EXPECT_NEAR(HighlightWeight(0.73f, s), 0.415f, 1e-3f);
  EXPECT_NEAR(HighlightWeight(s.highlightThreshold, s), 1.0f, 1e-6f);
  EXPECT_EQ(HighlightWeight(0.8f, s), 1.0f);
  EXPECT_EQ(TonalDivisor(s), 1.0f);

  const TonalWeights mid = TonalWeightsAt(0.5f, s, TonalDivisor(s));
  EXPECT_EQ(mid.midtone, 1.0f);
  EXPECT_EQ(mid.highlight + mid.shadow, 0.0f);
}

// No softness makes each ramp a step; a luma exactly at the highlight
// threshold gets weight 1, never the NaN of 0 / 0.
TEST(TonalWeights, ZeroSoftnessIsAStep) {
  LimiterSettings s = DefaultLimiterSettings();
  s.shadowSoftness = 0.0f;
  s.highlightSoftness = 0.0f;
  const float st = s.shadowThreshold;
  const float ht = s.highlightThreshold;
  EXPECT_EQ(ShadowWeight(st, s), 1.0f);
  EXPECT_EQ(ShadowWeight(std::nextafter(st, 1.0f), s), 0.0f);
  EXPECT_EQ(HighlightWeight(std::nextafter(ht, 0.0f), s), 0.0f);
  EXPECT_EQ(HighlightWeight(ht, s), 1.0f);
  EXPECT_EQ(HighlightWeight(std::nextafter(ht, 1.0f), s), 1.0f);
}

// Weights are not clamped: where the ramps overlap the midtone weight goes negative.
TEST(TonalWeights, OverlappingRampsGiveANegativeMidtone) {
  LimiterSettings s = DefaultLimiterSettings();
  s.shadowThreshold = 0.5f;
  s.shadowSoftness = 0.2f;
  s.highlightThreshold = 0.6f;
  s.highlightSoftness = 0.2f;
  const TonalWeights w = TonalWeightsAt(0.55f, s, TonalDivisor(s));
  EXPECT_NEAR(w.shadow, 0.75f, 1e-6f);
  EXPECT_NEAR(w.highlight, 0.75f, 1e-6f);
  EXPECT_NEAR(w.midtone, -0.5f, 1e-6f);
}

// Only the softness values decide the divisor; with 2 every highlight and
// shadow weight is halved and the midtone weight never drops below 0.
TEST(TonalWeights, SofterShadowsHalveTheWeights) {
  LimiterSettings s = DefaultLimiterSettings();
  s.shadowSoftness = 11.0f / 255.0f;
  ASSERT_EQ(TonalDivisor(s), 2.0f);
  s.shadowSoftness = s.highlightSoftness;
  EXPECT_EQ(TonalDivisor(s), 1.0f);
  s.shadowSoftness = 11.0f / 255.0f;

  for (int i = -10; i < 110; ++i) {
    const float y = static_cast<float>(i) / 100.0f;
    const TonalWeights w = TonalWeightsAt(y, s, 2.0f);
    EXPECT_EQ(w.highlight, HighlightWeight(y, s) / 2.0f) << y;
    EXPECT_EQ(w.shadow, ShadowWeight(y, s) / 2.0f) << y;
    EXPECT_GE(w.midtone, 0.0f) << y;
    EXPECT_NEAR(w.highlight + w.shadow + w.midtone, 1.0f, 1e-6f) << y;
  }
}

}  // namespace
