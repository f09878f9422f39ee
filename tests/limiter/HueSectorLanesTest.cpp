// The lanes' yellow decision against the scalar hue: wherever it decides, it
// decides as SharesForHue(HueFraction(u, v)) does, and it leaves only a thin
// band around each bound undecided.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "isa/InstructionSet.h"
#include "limiter/HueSectorLanes.h"
#include "limiter/HueSectors.h"
#include "limiter/LimitRowKernels.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

// The decision on one lane, with plain single-precision operations.
struct OneLane {
  using F = float;
  using M = bool;
  static F Set(float x) { return x; }
  static F Add(F a, F b) { return a + b; }
  static F Sub(F a, F b) { return a - b; }
  static F Mul(F a, F b) { return a * b; }
  static F Abs(F a) { return std::fabs(a); }
  static M Lt(F a, F b) { return a < b; }
  static M Le(F a, F b) { return a <= b; }
  static M Gt(F a, F b) { return a > b; }
  static M Ge(F a, F b) { return a >= b; }
  static M And(M a, M b) { return a && b; }
  static M Or(M a, M b) { return a || b; }
  static M Not(M a) { return !a; }
};

bool ScalarYellow(float u, float v) {
  const HueShares shares = SharesForHue(HueFraction(u, v));
  return shares.lumaShare == kYellowShares.lumaShare;
}

float YellowLow() {
  return kHueSectors[2].low;
}
float YellowHigh() {
  return kHueSectors[2].high;
}

// (U, V) whose direction in the turned plane is `angle`, at `radius`.
struct UV {
  float u, v;
};
UV AtAngle(double angle, double radius) {
  const double x = radius * std::cos(angle);
  const double y = radius * std::sin(angle);
  // TurnToRed is a rotation; this is its inverse.
  return {static_cast<float>(-kRedU * x - kRedV * y), static_cast<float>(kRedV * x - kRedU * y)};
}

constexpr double kTwoPi = 6.283185307179586;

// Pairs of (U, V) one ulp of V apart, within a few ulps of `start`, whose
// hues lie on either side of `bound`: below it, and at or above it.
struct Straddle {
  UV below, above;
};
std::vector<Straddle> StraddlesOf(UV start, float bound) {
  std::vector<Straddle> found;
  float u = start.u;
  for (int k = 0; k < 40; ++k) {
    u = std::nextafter(u, -1.0f);
  }
  for (int i = 0; i < 80; ++i, u = std::nextafter(u, 1.0f)) {
    float v = start.v;
    for (int k = 0; k < 40; ++k) {
      v = std::nextafter(v, -1.0f);
    }
    for (int j = 0; j < 80; ++j, v = std::nextafter(v, 1.0f)) {
      const float next = std::nextafter(v, 1.0f);
      const float hue = HueFraction(u, v);
      const float nextHue = HueFraction(u, next);
      if (hue < bound && nextHue >= bound) {
        found.push_back({{u, v}, {u, next}});
      } else if (nextHue < bound && hue >= bound) {
        found.push_back({{u, next}, {u, v}});
      }
    }
  }
  return found;
}

// Pixels at (U, V) bright enough to leave the default signal window, so the
// Smart Limit axis splits an excess by their hue.
std::vector<WorkingPixel> OverTheWindow(const std::vector<UV>& directions) {
  std::vector<WorkingPixel> pixels;
  for (const UV& d : directions) {
    pixels.push_back({d.v, d.u, 1.3f, 1.0f});
    pixels.push_back({d.v, d.u, -0.1f, 1.0f});
  }
  return pixels;
}

void ExpectEveryPathAsScalar(const std::vector<WorkingPixel>& pixels, const char* what) {
  for (const ReductionMethod method : kEveryMethod) {
    const LimiterSettings settings =
        WithAxisAndMethod(DefaultLimiterSettings(), ReductionAxis::kSmartLimit, method);
    std::vector<WorkingPixel> expected(pixels.size());
    LimitRowScalar(pixels.data(), expected.data(), static_cast<int32_t>(pixels.size()), settings);
    for (InstructionSet set : kInstructionSets) {
      if (!ProcessorSupports(set)) {
        continue;
      }
      std::vector<WorkingPixel> out(pixels.size());
      LimitRowOn(set, pixels.data(), out.data(), static_cast<int32_t>(pixels.size()), settings);
      for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(Bits(out[i]), Bits(expected[i]))
            << what << ": pixel " << i << " on " << InstructionSetName(set) << ", method "
            << method;
      }
    }
  }
}

// Directions one ulp of V apart whose hues fall on either side of a bound,
// at several chroma sizes: the lanes either decide them as the scalar hue
// does or leave them to it, and every path limits them as the scalar limiter
// does. Above the upper bound the two hues are one ulp of hue apart too
// (0.25029998 and 0.2503); at the lower one the arc tangent's steps are
// coarser than the hue's ulps, so the nearest hues a direction reaches are.
TEST(HueSectorLanes, HuesEitherSideOfEachBound) {
  for (const float bound : {YellowLow(), YellowHigh()}) {
    bool oneUlpApart = false;
    for (const double radius : {0.02, 0.25, 0.6}) {
      const UV start = AtAngle(kTwoPi * static_cast<double>(bound), radius);
      const std::vector<Straddle> pairs = StraddlesOf(start, bound);
      ASSERT_FALSE(pairs.empty()) << "no direction crosses " << bound << " near radius " << radius;
      std::vector<UV> directions;
      for (const Straddle& pair : pairs) {
        const float hueBelow = HueFraction(pair.below.u, pair.below.v);
        const float hueAbove = HueFraction(pair.above.u, pair.above.v);
        oneUlpApart = oneUlpApart || (hueAbove == bound && hueBelow == std::nextafter(bound, 0.0f));
        EXPECT_EQ(ScalarYellow(pair.below.u, pair.below.v), bound == YellowHigh());
        EXPECT_EQ(ScalarYellow(pair.above.u, pair.above.v), bound == YellowLow());
        for (const UV& d : {pair.below, pair.above}) {
          const YellowDecision<OneLane> decision = DecideYellow<OneLane>(d.u, d.v);
          if (!decision.undecided) {
            EXPECT_EQ(decision.yellow, ScalarYellow(d.u, d.v)) << d.u << ", " << d.v;
          }
          directions.push_back(d);
        }
      }
      ExpectEveryPathAsScalar(OverTheWindow(directions), "either side of a bound");
    }
    if (bound == YellowHigh()) {
      EXPECT_TRUE(oneUlpApart) << "no pair of hues one ulp apart across " << bound;
    }
  }
}

// Directions swept across each bound and across the two opposite
// directions, where a cross product also passes 0, at sizes from subnormal
// to huge: every decided direction agrees with the scalar hue, and the band
// left undecided is thinner than the bound claims it needs to be at most.
TEST(HueSectorLanes, DecidesAsTheScalarHueAcrossTheBands) {
  const double centres[] = {kTwoPi * YellowLow(), kTwoPi * YellowHigh(),
                            kTwoPi * YellowLow() - kTwoPi / 2, kTwoPi * YellowHigh() - kTwoPi / 2};
  const double radii[] = {1e-29, 3e-8, 0.01, 0.5, 1.0, 7.0, 1e25};
  int decidedNearBound = 0;
  for (const double centre : centres) {
    for (const double radius : radii) {
      for (int k = -4000; k <= 4000; ++k) {
        const double angle = centre + 1e-9 * k;
        const UV d = AtAngle(angle, radius);
        const YellowDecision<OneLane> decision = DecideYellow<OneLane>(d.u, d.v);
        if (decision.undecided) {
          // Undecided only close to a bound: 1e-6 rad and the rounding of U, V.
          EXPECT_LT(std::abs(angle - centre), 2e-6) << d.u << ", " << d.v;
          continue;
        }
        decidedNearBound += std::abs(angle - centre) < 4e-6 ? 1 : 0;
        ASSERT_EQ(decision.yellow, ScalarYellow(d.u, d.v))
            << "angle " << angle << " radius " << radius << ": " << d.u << ", " << d.v;
      }
    }
  }
  EXPECT_GT(decidedNearBound, 0);
}

// Over directions drawn anywhere, at most a few in a million are left to
// the scalar hue; and every NaN, infinite or zero (U, V) is.
TEST(HueSectorLanes, LeavesAlmostNothingUndecided) {
  std::mt19937 engine(61);
  std::uniform_real_distribution<double> angle(0.0, kTwoPi);
  std::uniform_real_distribution<double> radius(0.001, 0.7);
  int undecided = 0;
  constexpr int kDraws = 1000000;
  for (int i = 0; i < kDraws; ++i) {
    const UV d = AtAngle(angle(engine), radius(engine));
    const YellowDecision<OneLane> decision = DecideYellow<OneLane>(d.u, d.v);
    if (decision.undecided) {
      ++undecided;
    } else {
      ASSERT_EQ(decision.yellow, ScalarYellow(d.u, d.v)) << d.u << ", " << d.v;
    }
  }
  EXPECT_LE(undecided, 10);

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const UV d : {UV{0.0f, 0.0f}, UV{-0.0f, 0.0f}, UV{inf, 0.1f}, UV{-0.2f, -inf}, UV{nan, 0.1f},
                     UV{0.1f, nan}, UV{3e38f, -3e38f}, UV{1e-38f, 2e-38f}}) {
    EXPECT_TRUE(DecideYellow<OneLane>(d.u, d.v).undecided) << d.u << ", " << d.v;
  }
}

}  // namespace
