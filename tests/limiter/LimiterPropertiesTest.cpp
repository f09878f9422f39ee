// Properties of the limiter over many random pixels (fixed seeds).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "limiter/LimitPixel.h"
#include "tests/limiter/LimiterTestSupport.h"

namespace {

// The last two tests run each pixel through many settings, so they draw only a tenth of this
// number.
constexpr int kPixels = 200000;

// Limits are in percent. The signal window of 0 to 100 lies within the chroma window of -10 to
// 105, so for the peaks it is the signal window that binds.
LimiterSettings NarrowWindows() {
  LimiterSettings s = DefaultLimiterSettings();
  s.lumaMin = 10;
  s.lumaMax = 90;
  s.chromaMin = -10;
  s.chromaMax = 105;
  s.signalMin = 0;
  s.signalMax = 100;
  return s;
}

// When the chroma can take its share (0 <= r < 0.99) Compress All on the
// Smart Limit axis puts the peak that left the window exactly on the limit.
TEST(LimiterProperties, SmartLimitPutsThePeakOnTheLimit) {
  for (const LimiterSettings& s : {DefaultLimiterSettings(), NarrowWindows()}) {
    PixelSource source(7, false);
    int checked = 0;
    for (int i = 0; i < kPixels; ++i) {
      const WorkingPixel in = source.Next();
      const SignalMeasures m = MeasureSignal(in.y, in.u, in.v);
      const Peaks before = PeaksOf(in.y, in.u, in.v);
      // The low peak goes first: a pixel out on both sides is corrected for its undershoot only.
      const bool under = before.low < s.signalMin;
      if (!under && !(before.high > s.signalMax)) {
        continue;
      }
      // Positive on either side. For a high peak of 133.333 against a limit of 130, with a chroma
      // share of one half and an amplitude of 44.733, r = 1 - 3.333 * 0.5 / 44.733 = 0.963.
      const float excess = under ? s.signalMin - before.low : before.high - s.signalMax;
      const float r = 1.0f - excess * HueSectorShares(in.u, in.v).chromaShare / m.chromaAmplitude;
      // Outside this range the peak misses the limit: below 0 the chroma is used up and luma still
      // moves only by its share, and from 0.99 luma takes the whole excess while the chroma
      // shrinks as well. Zero amplitude would make r meaningless.
      if (!(m.chromaAmplitude > 0.0f && r >= 0.0f && r < 0.99f)) {
        continue;
      }

      const WorkingPixel out = LimitPixel(in, s);
      const Peaks after = PeaksOf(out.y, out.u, out.v);
      // Only the corrected side is checked, as the opposite peak may still be outside.
      if (under) {
        ASSERT_NEAR(after.low, s.signalMin, 1e-3f) << in.y << " " << in.u << " " << in.v;
      } else {
        ASSERT_NEAR(after.high, s.signalMax, 1e-3f) << in.y << " " << in.u << " " << in.v;
      }
      ++checked;
    }
    EXPECT_GT(checked, kPixels / 10);  // the property was exercised, not skipped
  }
}

// A pixel inside every window comes back bit for bit, signed zeros included,
// under every axis and every method.
TEST(LimiterProperties, PixelInsideEveryWindowIsUntouched) {
  for (const LimiterSettings& base : {DefaultLimiterSettings(), NarrowWindows()}) {
    PixelSource source(11, true);
    int checked = 0;
    for (int i = 0; i < kPixels; ++i) {
      const WorkingPixel in = source.Next();
      const SignalMeasures m = MeasureSignal(in.y, in.u, in.v);
      const Peaks p = PeaksOf(in.y, in.u, in.v);
      // Limits themselves count as inside. A NaN luma or peak fails these comparisons and is
      // skipped, but alpha is not measured, so special values there stay in the test.
      const bool inside = m.lumaPercent >= base.lumaMin && m.lumaPercent <= base.lumaMax &&
                          p.high <= std::min(base.chromaMax, base.signalMax) &&
                          p.low >= std::max(base.chromaMin, base.signalMin);
      if (!inside) {
        continue;
      }
      ++checked;
      for (ReductionAxis axis : kEveryAxis) {
        for (ReductionMethod method : kEveryMethod) {
          ASSERT_EQ(Bits(LimitPixel(in, WithAxisAndMethod(base, axis, method))), Bits(in))
              << "axis " << axis << " method " << method << " y " << in.y << " u " << in.u << " v "
              << in.v;
        }
      }
    }
    EXPECT_GT(checked, kPixels / 20);
  }
}

// One unknown number is enough, even beside a known one. No pixel is filtered out here, so those
// outside the windows must come back unchanged too.
TEST(LimiterProperties, UnknownAxisOrMethodLeavesThePixel) {
  const std::pair<int32_t, int32_t> choices[] = {{0, 5}, {5, 5},       {-1, 1}, {INT_MAX, 5},
                                                 {4, 0}, {4, 6},       {1, -5}, {3, INT_MIN},
                                                 {0, 0}, {INT_MIN, 99}};
  PixelSource source(13, true);
  for (int i = 0; i < kPixels / 10; ++i) {
    const WorkingPixel in = source.Next();
    for (const auto& [axis, method] : choices) {
      ASSERT_EQ(Bits(LimitPixel(in, WithChoiceNumbers(NarrowWindows(), axis, method))), Bits(in))
          << axis << " " << method;
    }
  }
}

TEST(LimiterProperties, AlphaComesBackBitForBit) {
  PixelSource source(17, true);
  for (int i = 0; i < kPixels / 10; ++i) {
    const WorkingPixel in = source.Next();
    for (ReductionAxis axis : kEveryAxis) {
      for (ReductionMethod method : kEveryMethod) {
        const WorkingPixel out = LimitPixel(in, WithAxisAndMethod(NarrowWindows(), axis, method));
        // The other components may move; comparing bits lets a NaN alpha match itself.
        ASSERT_EQ(Bits(out).a, Bits(in).a);
      }
    }
  }
}

}  // namespace
