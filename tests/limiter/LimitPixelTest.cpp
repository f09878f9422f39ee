#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "limiter/LimitPixel.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

struct Windows {
  float lumaMin = 0, lumaMax = 100, chromaMin = -30, chromaMax = 130, signalMin = -30,
        signalMax = 130;
};

struct Tonal {
  float shadowThreshold = 64.0f / 255.0f, shadowSoftness = 10.0f / 255.0f,
        highlightThreshold = 192.0f / 255.0f, highlightSoftness = 10.0f / 255.0f;
};

constexpr Tonal kOverlappingRamps{0.5f, 0.2f, 0.6f, 0.2f};
constexpr Tonal kSofterShadows{64.0f / 255.0f, 11.0f / 255.0f, 192.0f / 255.0f, 10.0f / 255.0f};

LimiterSettings Settings(ReductionAxis axis, ReductionMethod method, Windows w, Tonal t = {}) {
  return {w.lumaMin,
          w.lumaMax,
          w.chromaMin,
          w.chromaMax,
          w.signalMin,
          w.signalMax,
          t.shadowThreshold,
          t.shadowSoftness,
          t.highlightThreshold,
          t.highlightSoftness,
          axis,
          method};
}

using enum ReductionAxis;
using enum ReductionMethod;

TEST(LimitPixel, WorkedExamples) {
  struct Case {
    const char* name;
    LimiterSettings settings;
    float y, u, v;
    float expectY, expectU, expectV;
  };
  const Case cases[] = {
      {"luma above max, all", Settings(kLuma, kAll, {}), 1.05f, 0, 0, 1.0f, 0, 0},
      {"luma on max, all", Settings(kLuma, kAll, {}), 1.0f, 0, 0, 1.0f, 0, 0},
      {"luma below min, all", Settings(kLuma, kAll, {}), -0.02f, 0, 0, 0.0f, 0, 0},
      {"luma below min, shadows", Settings(kLuma, kShadows, {}), -0.02f, 0, 0, 0.0f, 0, 0},
      {"luma in ramp, highlights", Settings(kLuma, kHighlights, {.lumaMax = 70}), 0.73f, 0, 0,
       0.71755f, 0, 0},
      {"luma in highlights", Settings(kLuma, kHighlights, {.lumaMax = 70}), 0.80f, 0, 0, 0.7f, 0,
       0},
      {"luma below ramp", Settings(kLuma, kHighlights, {.lumaMax = 70}), 0.705f, 0, 0, 0.705f, 0,
       0},
      {"luma, halved weight", Settings(kLuma, kHighlights, {.lumaMax = 70}, kSofterShadows), 0.80f,
       0, 0, 0.75f, 0, 0},
      // The two moves of method 4 share one excess; with overlapping ramps
      // they overshoot the target 0.5.
      {"luma, overlapping ramps",
       Settings(kLuma, kHighlightsAndShadows, {.lumaMax = 50}, kOverlappingRamps), 0.55f, 0, 0,
       0.475f, 0, 0},
      {"neutral, chroma", Settings(kChroma, kAll, {.chromaMin = 60, .chromaMax = 70}), 0.5f, 0, 0,
       0.5f, 0, 0},
      {"yellow, chroma", Settings(kChroma, kAll, {.chromaMax = 100}), 0.886f, -0.5f, 0.0813f,
       0.886f, -0.12742f, 0.020719f},
      {"both chroma sides", Settings(kChroma, kAll, {.chromaMin = 0, .chromaMax = 100}), 0.5f,
       -0.3f, 0.45f, 0.5f, -0.20011f, 0.30016f},
      {"both chroma sides, midtones",
       Settings(kChroma, kMidtones, {.chromaMin = 0, .chromaMax = 100}), 0.5f, -0.3f, 0.45f, 0.5f,
       -0.20011f, 0.30016f},
      {"luma above chroma max, all", Settings(kChroma, kAll, {.chromaMax = 100}), 1.01f, 0, 0.005f,
       1.01f, 0, 0},
      {"luma above chroma max, highlights", Settings(kChroma, kHighlights, {.chromaMax = 100}),
       1.01f, 0, 0.005f, 1.01f, 0, 0},
      // Y moves first; the chroma factor still comes from the arriving pixel
      // (high 117.3, f = 1 - 7.3 / 12.3), not from the moved one.
      {"chroma and luma", Settings(kChromaAndLuma, kAll, {.chromaMax = 110}), 1.05f, 0, 0.1f, 1.0f,
       0, 0.1f * (1.0f - 7.3f / 12.3f)},
      {"smart, yellow", Settings(kSmartLimit, kAll, {}), 0.886f, -0.5f, 0.0813f, 0.86933f,
       -0.48137f, 0.078271f},
      {"smart, red", Settings(kSmartLimit, kAll, {}), 0.299f, -0.1687f, 0.5f, 0.30567f, -0.16158f,
       0.47890f},
  };
  for (const Case& c : cases) {
    const WorkingPixel out = LimitPixel({c.v, c.u, c.y, 0.25f}, c.settings);
    EXPECT_NEAR(out.y, c.expectY, 2e-5f) << c.name;
    EXPECT_NEAR(out.u, c.expectU, 2e-5f) << c.name;
    EXPECT_NEAR(out.v, c.expectV, 2e-5f) << c.name;
    EXPECT_EQ(out.a, 0.25f) << c.name;
  }
}

// Targets of Compress All are met exactly, and a value on a limit is left alone.
TEST(LimitPixel, CompressAllLumaIsExact) {
  const LimiterSettings s = Settings(kLuma, kAll, {});
  EXPECT_EQ(LimitPixel({0, 0, 1.05f, 1}, s).y, 1.0f);
  EXPECT_EQ(LimitPixel({0, 0, 1.0f, 1}, s).y, 1.0f);
  EXPECT_EQ(LimitPixel({0, 0, -0.02f, 1}, s).y, 0.0f);
  EXPECT_EQ(LimitPixel({0, 0, 0.8f, 1}, Settings(kLuma, kHighlights, {.lumaMax = 70})).y, 0.7f);
}

TEST(LimitPixel, ChromaStepReachesItsLimits) {
  // Yellow against chroma max 100: the new upper peak is 100.
  const WorkingPixel yellow =
      LimitPixel({0.0813f, -0.5f, 0.886f, 1}, Settings(kChroma, kAll, {.chromaMax = 100}));
  EXPECT_NEAR(PeaksOf(yellow.y, yellow.u, yellow.v).high, 100.0f, 1e-3f);
  // Both sides: the factors multiply, so each peak ends inside its limit.
  const WorkingPixel both = LimitPixel({0.45f, -0.3f, 0.5f, 1},
                                       Settings(kChroma, kAll, {.chromaMin = 0, .chromaMax = 100}));
  const Peaks p = PeaksOf(both.y, both.u, both.v);
  EXPECT_NEAR(p.high, 90.84f, 1e-2f);
  EXPECT_NEAR(p.low, 9.16f, 1e-2f);
}

// Highlights and Shadows moves U and V twice, by each weight in turn, so the
// chroma factor's pull compounds: g = 1 - 0.75 (1 - f) applies twice.
TEST(LimitPixel, HighlightsAndShadowsScaleChromaTwice) {
  const LimiterSettings s =
      Settings(kChroma, kHighlightsAndShadows, {.chromaMax = 100}, kOverlappingRamps);
  const float y = 0.55f, u = -0.3f, v = 0.45f;
  const SignalMeasures m = MeasureSignal(y, u, v);
  const double f = 1.0 - (m.chromaAmplitude + m.lumaPercent - 100.0) / m.chromaAmplitude;
  const double g = 1.0 - 0.75 * (1.0 - f);
  const WorkingPixel out = LimitPixel({v, u, y, 1}, s);
  EXPECT_EQ(out.y, y);
  EXPECT_NEAR(out.u, u * g * g, 2e-6);
  EXPECT_NEAR(out.v, v * g * g, 2e-6);
}

// Under methods 1 to 4 the smart limit result is blended in by the weight.
TEST(LimitPixel, SmartLimitIsBlendedByTheMethodWeight) {
  const LimiterSettings s = Settings(kSmartLimit, kHighlights, {});
  const float y = s.highlightThreshold - s.highlightSoftness / 2.0f;  // highlight weight 0.5
  const float u = -0.3f, v = 0.45f;                                   // signal high about 134.6
  const float w = HighlightWeight(y, s);
  ASSERT_NEAR(w, 0.5f, 1e-5f);
  const SignalMeasures m = MeasureSignal(y, u, v);
  const SmartLimitResult full =
      SmartLimit(y, u, v, s.signalMin, s.signalMax, m.chromaAmplitude + m.lumaPercent,
                 m.lumaPercent - m.chromaAmplitude, m.chromaAmplitude);
  ASSERT_NE(full.y, y);
  const WorkingPixel out = LimitPixel({v, u, y, 1}, s);
  EXPECT_EQ(out.y, y + (full.y - y) * w);
  EXPECT_EQ(out.u, u + (full.u - u) * w);
  EXPECT_EQ(out.v, v + (full.v - v) * w);
  EXPECT_NEAR(out.y, (y + full.y) / 2.0f, 1e-6f);

  // Highlights and Shadows blends by the sum of its two weights.
  const LimiterSettings hs =
      Settings(kSmartLimit, kHighlightsAndShadows, {.signalMax = 100}, kOverlappingRamps);
  const WorkingPixel twice = LimitPixel({0.45f, -0.3f, 0.55f, 1}, hs);
  const SignalMeasures m2 = MeasureSignal(0.55f, -0.3f, 0.45f);
  const SmartLimitResult full2 = SmartLimit(
      0.55f, -0.3f, 0.45f, hs.signalMin, hs.signalMax, m2.chromaAmplitude + m2.lumaPercent,
      m2.lumaPercent - m2.chromaAmplitude, m2.chromaAmplitude);
  ASSERT_NE(full2.y, 0.55f);
  EXPECT_NEAR(twice.y, 0.55f + (full2.y - 0.55f) * 1.5f, 1e-6f);

  // Weight 0: unchanged although the signal leaves the window.
  const WorkingPixel still =
      LimitPixel({0.45f, -0.3f, 0.5f, 1}, Settings(kSmartLimit, kHighlights, {.signalMax = 100}));
  EXPECT_EQ(Bits(still), Bits(WorkingPixel{0.45f, -0.3f, 0.5f, 1}));
}

// A NaN or an infinity never crashes; these are what such pixels come back as.
TEST(LimitPixel, NaNAndInfinity) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A NaN luma leaves every measure NaN, and no step fires: the pixel comes back as it was.
  for (ReductionAxis axis : kEveryAxis) {
    for (ReductionMethod method : kEveryMethod) {
      const WorkingPixel in{0.6f, -0.6f, nan, 1};
      EXPECT_EQ(Bits(LimitPixel(in, Settings(axis, method, {}))), Bits(in)) << axis << method;
    }
  }
  // A NaN chroma component keeps U and V; the luma step still limits Y.
  const WorkingPixel nanU = LimitPixel({0.1f, nan, 1.2f, 1}, Settings(kChromaAndLuma, kAll, {}));
  EXPECT_EQ(nanU.y, 1.0f);
  EXPECT_TRUE(std::isnan(nanU.u));
  EXPECT_EQ(nanU.v, 0.1f);
  EXPECT_EQ(Bits(LimitPixel({0.1f, nan, 1.2f, 1}, Settings(kSmartLimit, kAll, {}))),
            Bits(WorkingPixel{0.1f, nan, 1.2f, 1}));

  // An infinite luma is set to the limit by Compress All, and turns NaN
  // wherever a weighted move or the smart limit subtracts infinity from it.
  EXPECT_EQ(LimitPixel({0, 0, inf, 1}, Settings(kLuma, kAll, {})).y, 1.0f);
  EXPECT_EQ(LimitPixel({0, 0, -inf, 1}, Settings(kLuma, kAll, {})).y, 0.0f);
  EXPECT_TRUE(std::isnan(LimitPixel({0, 0, inf, 1}, Settings(kLuma, kHighlights, {})).y));
  const WorkingPixel smartInf = LimitPixel({0.1f, 0.1f, inf, 1}, Settings(kSmartLimit, kAll, {}));
  EXPECT_TRUE(std::isnan(smartInf.y));
  EXPECT_EQ(smartInf.u, 0.0f);
  EXPECT_EQ(smartInf.v, 0.0f);

  // An infinite chroma component makes the chroma factor inf / inf: U and V turn NaN.
  const WorkingPixel chromaInf = LimitPixel({inf, 0.1f, 0.5f, 1}, Settings(kChroma, kAll, {}));
  EXPECT_EQ(chromaInf.y, 0.5f);
  EXPECT_TRUE(std::isnan(chromaInf.u));
  EXPECT_TRUE(std::isnan(chromaInf.v));
}

// Every NaN a step computes comes out as the one quiet NaN, whichever NaNs met
// on the way (the processor's negative default NaN, a NaN of the settings, one
// the pixel brought); a component no step moved keeps its bits, NaN or not.
TEST(LimitPixel, AComputedNaNIsTheOneQuietNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  const float negativeNaN = std::bit_cast<float>(0xffc01234u);
  const float payloadNaN = std::bit_cast<float>(0x7fc0abcdu);
  const uint32_t quiet = kLimiterNanBits;
  const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };

  EXPECT_EQ(bits(LimitPixel({0, 0, inf, 1}, Settings(kLuma, kHighlights, {})).y), quiet);
  const WorkingPixel smartInf = LimitPixel({0.1f, 0.1f, inf, 1}, Settings(kSmartLimit, kAll, {}));
  EXPECT_EQ(bits(smartInf.y), quiet);
  const WorkingPixel chromaInf = LimitPixel({inf, 0.1f, 0.5f, 1}, Settings(kChroma, kAll, {}));
  EXPECT_EQ(bits(chromaInf.u), quiet);
  EXPECT_EQ(bits(chromaInf.v), quiet);

  // A NaN highlight ramp from the settings gives a NaN weight, which moves the
  // luma to NaN.
  Tonal nanRamp;
  nanRamp.highlightThreshold = negativeNaN;
  nanRamp.highlightSoftness = payloadNaN;
  const WorkingPixel weighted =
      LimitPixel({0.1f, payloadNaN, 1.2f, payloadNaN}, Settings(kLuma, kHighlights, {}, nanRamp));
  EXPECT_EQ(bits(weighted.y), quiet);
  EXPECT_EQ(bits(weighted.u), bits(payloadNaN));  // the luma axis never moves chroma
  EXPECT_EQ(bits(weighted.v), bits(0.1f));
  EXPECT_EQ(bits(weighted.a), bits(payloadNaN));  // alpha always comes back bit for bit
}

}  // namespace
