#include <gtest/gtest.h>

#include <cmath>

#include "limiter/SignalMeasures.h"
#include "limiter/SmartLimit.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

SmartLimitResult SmartLimitPixel(float y, float u, float v, float signalMin, float signalMax) {
  const SignalMeasures m = MeasureSignal(y, u, v);
  return SmartLimit(y, u, v, signalMin, signalMax, m.chromaAmplitude + m.lumaPercent,
                    m.lumaPercent - m.chromaAmplitude, m.chromaAmplitude);
}

TEST(SignalMeasures, Rec601Yellow) {
  const SignalMeasures m = MeasureSignal(0.886f, -0.5f, 0.0813f);
  EXPECT_NEAR(m.lumaPercent, 88.6f, 1e-4f);
  EXPECT_NEAR(m.chromaAmplitude, 44.733f, 1e-3f);
  const Peaks p = PeaksOf(0.886f, -0.5f, 0.0813f);
  EXPECT_NEAR(p.high, 133.333f, 1e-3f);
  EXPECT_NEAR(p.low, 43.867f, 1e-3f);
}

TEST(SmartLimit, WorkedExamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float y, u, v, signalMin, signalMax;
    float expectY, expectU, expectV;
    float expectHigh, expectLow;  // NaN: not checked
  };
  const Case cases[] = {
      // Half of the excess to luma, half to chroma: the peak lands on the limit.
      {"yellow", 0.886f, -0.5f, 0.0813f, -30, 130, 0.86933f, -0.48137f, 0.078271f, 130.0f, nan},
      // One fifth to luma, four fifths to chroma, below the window.
      {"red", 0.299f, -0.1687f, 0.5f, -30, 130, 0.30567f, -0.16158f, 0.47890f, nan, -30.0f},
      // r >= 0.99: luma takes the whole excess and the chroma still shrinks.
      {"near 0.99", 0.895f, -0.2f, 0.3f, -30, 130, 0.89186f, -0.2f * 0.99385f, 0.3f * 0.99385f,
       129.749f, nan},
      // Excess beyond what the chroma can take: chroma removed, luma by its share.
      {"clamped r", 1.2f, 0.0f, 0.01f, -30, 100, 1.15754f, 0.0f, 0.0f, 115.754f, nan},
      // No chroma: luma takes the whole excess.
      {"zero chroma", 1.1f, 0.0f, 0.0f, -30, 100, 1.0f, 0.0f, 0.0f, 100.0f, nan},
      // Outside on both sides: only the undershoot is corrected.
      {"both sides", 0.5f, -0.3f, 0.45f, 0, 100, 0.52244f, -0.25601f, 0.38402f, 104.49f, 0.0f},
  };
  for (const Case& c : cases) {
    const SmartLimitResult r = SmartLimitPixel(c.y, c.u, c.v, c.signalMin, c.signalMax);
    EXPECT_NEAR(r.y, c.expectY, 2e-5f) << c.name;
    EXPECT_NEAR(r.u, c.expectU, 2e-5f) << c.name;
    EXPECT_NEAR(r.v, c.expectV, 2e-5f) << c.name;
    const Peaks p = PeaksOf(r.y, r.u, r.v);
    if (!std::isnan(c.expectHigh)) {
      EXPECT_NEAR(p.high, c.expectHigh, 2e-3f) << c.name;
    }
    if (!std::isnan(c.expectLow)) {
      EXPECT_NEAR(p.low, c.expectLow, 2e-3f) << c.name;
    }
  }
  // The zero-chroma pixel lands on 1.0 exactly and keeps no chroma.
  const SmartLimitResult flat = SmartLimitPixel(1.1f, 0.0f, 0.0f, -30, 100);
  EXPECT_EQ(flat.y, 1.0f);
  EXPECT_EQ(flat.u, 0.0f);
  EXPECT_EQ(flat.v, 0.0f);
}

// A peak exactly on a limit is inside the window: nothing moves.
TEST(SmartLimit, PeakOnTheLimitIsNotCorrected) {
  const float y = 0.7f, u = -0.2f, v = 0.3f;
  const SignalMeasures m = MeasureSignal(y, u, v);
  const float high = m.chromaAmplitude + m.lumaPercent;
  const float low = m.lumaPercent - m.chromaAmplitude;
  for (const auto& [signalMin, signalMax] : {std::pair{low, 130.0f}, std::pair{-30.0f, high}}) {
    const SmartLimitResult r =
        SmartLimit(y, u, v, signalMin, signalMax, high, low, m.chromaAmplitude);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.u, u);
    EXPECT_EQ(r.v, v);
  }
}

}  // namespace
