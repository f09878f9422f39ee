#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "limiter/HueSectors.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

bool IsYellow(HueShares s) {
  return s.lumaShare == 0.5f && s.chromaShare == 0.5f;
}
bool IsOther(HueShares s) {
  return s.lumaShare == 0.2f && s.chromaShare == 0.8f;
}

// Every sector bound is the single nearest to its decimal, except the two
// lower bounds that sit one single off it; a mistyped hexadecimal shows here.
TEST(HueSectors, BoundsAreTheIntendedSingles) {
  struct Row {
    float low, high;
  };
  const Row expected[] = {
      {0.9167f, 1.01f},
      {0.0f, 0.0833f},
      {std::nextafter(0.0837f, 0.0f), 0.2503f},
      {std::nextafter(0.2497f, 1.0f), 0.4163f},
      {0.4167f, 0.5833f},
      {0.5837f, 0.7503f},
      {0.7497f, 0.9163f},
  };
  ASSERT_EQ(std::size(expected), kHueSectors.size());
  for (size_t i = 0; i < kHueSectors.size(); ++i) {
    EXPECT_EQ(kHueSectors[i].low, expected[i].low) << "row " << i + 1;
    EXPECT_EQ(kHueSectors[i].high, expected[i].high) << "row " << i + 1;
  }
  EXPECT_EQ(kHueSectors[2].low, 0.083699994f);
  EXPECT_EQ(kHueSectors[3].low, 0.24970001f);
}

// Luma and chroma share half and half exactly on [0.083699994, 0.2503).
TEST(HueSectors, SharesAtTheBoundsOfYellow) {
  const float yellowLow = kHueSectors[2].low;
  const float yellowHigh = kHueSectors[2].high;
  struct Case {
    float hue;
    bool yellow;
  };
  const Case cases[] = {
      {0.0f, false},
      {0.0833f, false},                          // first gap
      {0.0835f, false},                          // inside that gap
      {std::nextafter(yellowLow, 0.0f), false},  //
      {yellowLow, true},                         //
      {0.1725f, true},                           // Rec. 601 yellow
      {0.25f, true},                             // yellow overlaps green and wins
      {std::nextafter(yellowHigh, 0.0f), true},  //
      {yellowHigh, false},                       // green
      {0.4165f, false},                          // gap
      {0.75f, false},                            // blue over magenta
      {0.9165f, false},                          // gap
      {1.0f, false},                             // a hue of exactly 1 stays red
      {1.5f, false},                             // held by no row
      {-0.1f, false},                            //
      {std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    const HueShares shares = SharesForHue(c.hue);
    if (c.yellow) {
      EXPECT_TRUE(IsYellow(shares)) << c.hue;
    } else {
      EXPECT_TRUE(IsOther(shares)) << c.hue;
    }
  }
}

TEST(HueSectors, HueOfDirectionsAndColours) {
  struct Case {
    const char* name;
    float u, v, hue;
    bool yellow;
  };
  const Case cases[] = {
      {"-U", -0.5f, 0.0f, 0.1982f, true},
      {"+V", 0.0f, 0.5f, 0.9482f, false},
      {"+U", 0.5f, 0.0f, 0.6982f, false},
      {"-V", 0.0f, -0.5f, 0.4482f, false},
      {"yellow", -0.5f, 0.0813f, 0.1725f, true},
      {"green", -0.3313f, -0.4187f, 0.3417f, false},
      {"cyan", 0.1687f, -0.5f, 0.5f, false},
      {"blue", 0.5f, -0.0813f, 0.6725f, false},
      {"magenta", 0.3313f, 0.4187f, 0.8417f, false},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(HueFraction(c.u, c.v), c.hue, 2e-4f) << c.name;
    EXPECT_EQ(IsYellow(HueSectorShares(c.u, c.v)), c.yellow) << c.name;
  }
  // Rec. 601 red sits just below a full turn, in the red sector.
  const float red = HueFraction(-0.1687f, 0.5f);
  EXPECT_GT(red, 0.999f);
  EXPECT_LE(red, 1.0f);
  EXPECT_TRUE(IsOther(HueSectorShares(-0.1687f, 0.5f)));
}

TEST(HueSectors, HueStaysInAFullTurnAndNaNGetsTheOtherShares) {
  for (int i = 0; i < 3600; ++i) {
    const float angle = static_cast<float>(i) * 0.001745329f;
    const float hue = HueFraction(std::cos(angle), std::sin(angle));
    EXPECT_GE(hue, 0.0f);
    EXPECT_LE(hue, 1.0f);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(IsOther(HueSectorShares(nan, 0.1f)));
  EXPECT_TRUE(IsOther(HueSectorShares(0.1f, nan)));
}

// HueSectorShares skips the arc tangent where the sector is certain; it must
// agree with the full hue everywhere, above all close to the bounds of yellow.
TEST(HueSectors, SharesWithoutArcTangentAgreeWithTheHue) {
  std::mt19937 engine(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double turn = 6.283185307179586;
  const double centres[] = {0.0837, 0.2503, 0.25, 0.0, 0.5, 0.75};
  const double magnitudes[] = {1e-42, 1e-30, 1e-5, 0.01, 0.3, 1.0, 1e6, 1e30, 3e38};
  auto agree = [](float u, float v) {
    const HueShares quick = HueSectorShares(u, v);
    const HueShares full = SharesForHue(HueFraction(u, v));
    return quick.lumaShare == full.lumaShare && quick.chromaShare == full.chromaShare;
  };
  for (int i = 0; i < 400000; ++i) {
    // Half the directions anywhere, half within 0.01 turn of a bound or an axis.
    const double hue = (i % 2 == 0) ? unit(engine)
                                    : centres[i / 2 % std::size(centres)] +
                                          (unit(engine) - 0.5) * 0.02 * std::pow(unit(engine), 4);
    const double r = magnitudes[i % std::size(magnitudes)] * (0.5 + unit(engine));
    const double x = r * std::cos(hue * turn);
    const double y = r * std::sin(hue * turn);
    // Back from the red-aligned plane to (U, V).
    const auto u = static_cast<float>(-0.31975487 * x - 0.9475003 * y);
    const auto v = static_cast<float>(0.9475003 * x - 0.31975487 * y);
    ASSERT_TRUE(agree(u, v)) << "u " << u << " v " << v << " hue " << hue;
  }
  PixelSource specials(5, true);
  for (int i = 0; i < 100000; ++i) {
    const WorkingPixel p = specials.Next();
    ASSERT_TRUE(agree(p.u, p.v)) << "u " << p.u << " v " << p.v;
  }
}

}  // namespace
