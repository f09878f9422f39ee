// The gamut stage on frames in the host's layouts, held to the report's own
// measure (PictureSamples of the frame, LimitsFor and Classify): every pixel
// inside afterwards; what was inside, and NaN, left bit for bit; a legal Y'
// kept; chroma scaled towards neutral with its hue, no further than needed;
// integer R'G'B' never touched by a range it cannot leave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/frame/Frame.h"
#include "tools/frame/ToolError.h"
#include "tools/gamut/GamutFrame.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {
namespace {

constexpr Window kNothingHeld{-std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::infinity()};

struct Target {
  const char* name;
  GamutLimits limits;
};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets{
      {"r103", {{-5.0f, 105.0f}, Window{-5.0f, 105.0f}, std::nullopt}},
      {"safe", {{0.0f, 100.0f}, Window{0.0f, 100.0f}, std::nullopt}},
      {"windows", {{0.0f, 100.0f}, std::nullopt, Window{-30.0f, 130.0f}}},
  };
  return targets;
}

// Per pixel: whether the report finds it outside what `limits` hold.
std::vector<bool> OutsideByReport(const Frame& frame, const GamutLimits& limits) {
  const PictureSamples samples(frame);
  QualitySettings settings;
  settings.toleranceCodes = limits.toleranceCodes;
  PixelLimits measure = LimitsFor(settings, samples);
  measure.windows.luma = limits.luma;
  measure.windows.chroma = limits.peaks.value_or(kNothingHeld);
  measure.windows.signal = measure.windows.chroma;
  measure.r103 = limits.rgb.value_or(kNothingHeld);
  std::vector<bool> outside;
  std::vector<UnitSample> row(static_cast<size_t>(frame.width));
  for (int32_t y = 0; y < frame.height; ++y) {
    samples.Row(y, row.data());
    for (const UnitSample& s : row) {
      outside.push_back(measure.Classify(MeasurePixel(s)) != 0);
    }
  }
  return outside;
}

bool IsFloat(uint32_t format) {
  return BytesPerPixel(format) == 16;
}

// Samples at random, most far outside 0..100 %, a third of the pixels near
// the middle; integer layouts over their whole code range.
Frame RandomFrame(uint32_t format, int32_t width, int32_t height, uint32_t seed) {
  Frame frame = MakeFrame(format, width, height);
  std::mt19937 random(seed);
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool rgb =
      format == kPixelFormatBgra8 || format == kPixelFormatBgra16 || format == kPixelFormatBgra32f;
  std::uniform_real_distribution<float> wide(-0.4f, 1.5f);
  std::uniform_real_distribution<float> chroma(-0.8f, 0.8f);
  std::uniform_real_distribution<float> middle(0.3f, 0.7f);
  std::uniform_real_distribution<float> nearNeutral(-0.05f, 0.05f);
  for (size_t i = 0; i < pixels; ++i) {
    const bool calm = random() % 3 == 0;
    for (size_t c = 0; c < 4; ++c) {
      if (IsFloat(format)) {
        // V, U (or B, G for R'G'B'), Y' (or R), alpha.
        const bool colour = !rgb && c < 2;
        float v = c == 3 ? middle(random)
                  : calm ? (colour ? nearNeutral(random) : middle(random))
                         : (colour ? chroma(random) : wide(random));
        std::memcpy(frame.pixels.data() + i * 16 + c * 4, &v, 4);
      } else if (BytesPerPixel(format) == 8) {
        const auto v = static_cast<uint16_t>(calm ? 32768 + random() % 4096 : random() % 65536);
        std::memcpy(frame.pixels.data() + i * 8 + c * 2, &v, 2);
      } else {
        frame.pixels[i * 4 + c] = static_cast<unsigned char>(calm ? 120 + random() % 16 : random());
      }
    }
  }
  return frame;
}

// One working pixel (Rec. 601, unit scale) in `format`.
Frame PixelIn(const WorkingPixel& p, uint32_t format) {
  Frame working = MakeFrame(kPixelFormatVuya32f, 1, 1);
  std::memcpy(working.pixels.data(), &p, sizeof p);
  return ConvertFrame(working, format);
}

// The largest factor (to 2^-20) by which the report finds the chroma of
// `p` scaled inside, at p's Y', in `format`.
double LargestFactorInside(const WorkingPixel& p, uint32_t format, const GamutLimits& limits) {
  double inside = 0.0;
  double outside = 1.0;
  for (int step = 0; step < 20; ++step) {
    const double k = (inside + outside) / 2.0;
    const WorkingPixel scaled{static_cast<float>(p.v * k), static_cast<float>(p.u * k), p.y, p.a};
    (OutsideByReport(PixelIn(scaled, format), limits)[0] ? outside : inside) = k;
  }
  return inside;
}

// The report measures every layout in Rec. 601 terms, so a Rec. 709 layout
// keeps its Y' to the rounding of its three codes, a Rec. 601 one exactly.
struct LayoutCase {
  uint32_t format;
  double chromaStep;  // one chroma code on the unit scale (floats: none)
  double lumaSlack;   // how far a legal Y' may move, unit scale
};
constexpr LayoutCase kLayouts[] = {
    {kPixelFormatBgra32f, 0.0, 1e-6},
    {kPixelFormatVuya32f, 0.0, 0.0},
    {kPixelFormatVuya709f32, 0.0, 1e-6},
    {kPixelFormatVuya8, 1.0 / 224.0, 0.0},
    {kPixelFormatVuya709u8, 1.0 / 224.0, 1.0 / 219.0},
    {kPixelFormatVuya16, 1.0 / (224.0 * 256.0), 0.0},
};

TEST(GamutFrame, EveryLayoutComesInsideByTheReportAndKeepsWhatItMay) {
  constexpr int32_t kWidth = 37;  // odd: rows of the packed tries are not whole
  constexpr int32_t kHeight = 9;
  for (const LayoutCase& layout : kLayouts) {
    for (const Target& target : Targets()) {
      SCOPED_TRACE(FormatName(layout.format) + " " + target.name);
      const Frame before = RandomFrame(layout.format, kWidth, kHeight, layout.format);
      Frame after = before;
      const GamutOutcome outcome = LimitGamutFrame(after, target.limits);
      const std::vector<bool> outsideBefore = OutsideByReport(before, target.limits);
      const std::vector<bool> outsideAfter = OutsideByReport(after, target.limits);
      const std::vector<WorkingPixel> from = ToWorkingPixels(before);
      const std::vector<WorkingPixel> to = ToWorkingPixels(after);
      const size_t bytes = BytesPerPixel(layout.format);
      uint64_t wasOutside = 0;
      int failures = 0;
      auto fail = [&](size_t i, const std::string& what) {
        if (++failures <= 5) {
          ADD_FAILURE() << what << " at pixel " << i << ": Y' " << from[i].y << " Cb " << from[i].u
                        << " Cr " << from[i].v << " -> " << to[i].y << " " << to[i].u << " "
                        << to[i].v;
        }
      };
      // A float Y' kept to the conversions' rounding, an integer one exactly.
      const double lumaSlack = layout.lumaSlack;
      for (size_t i = 0; i < outsideBefore.size(); ++i) {
        if (outsideAfter[i]) fail(i, "outside after the stage");
        if (!outsideBefore[i]) {
          if (std::memcmp(before.pixels.data() + i * bytes, after.pixels.data() + i * bytes,
                          bytes) != 0) {
            fail(i, "an inside pixel changed");
          }
          continue;
        }
        ++wasOutside;
        const float lumaPercent = from[i].y * 100.0f;
        if (lumaPercent >= target.limits.luma.maximum - 1e-3f ||
            lumaPercent <= target.limits.luma.minimum + 1e-3f) {
          continue;  // Y' brought in: its chroma comes from another Y'
        }
        if (std::abs(to[i].y - from[i].y) > lumaSlack) fail(i, "a legal Y' moved");
        // Towards neutral along the same hue, to a rounding of a code.
        const double length = std::hypot(from[i].u, from[i].v);
        const double across = std::abs(double{to[i].u} * from[i].v - double{to[i].v} * from[i].u);
        const double along = double{to[i].u} * from[i].u + double{to[i].v} * from[i].v;
        const double slack = 1.5 * layout.chromaStep + 1e-6;
        if (across > slack * length || along < -slack * length ||
            std::hypot(to[i].u, to[i].v) > length + slack) {
          fail(i, "chroma left its hue or grew");
        }
        // Not scaled further than the report's measure asks (float samples),
        // to a ten-thousandth of the unit chroma: the stage aims at the
        // windows, the measure allows their tolerance beyond.
        if (layout.chromaStep == 0.0) {
          const double factor = std::hypot(to[i].u, to[i].v) / length;
          const double largest = LargestFactorInside(from[i], layout.format, target.limits);
          if ((largest - factor) * length > 1e-4) {
            fail(i, "chroma scaled " + std::to_string(factor) + " where " +
                        std::to_string(largest) + " is inside");
          }
        }
      }
      EXPECT_GT(wasOutside, outsideBefore.size() / 4);
      EXPECT_EQ(outcome.pixelsChanged, wasOutside);
      EXPECT_EQ(outcome.pixelsLeftOutside, 0u);
      EXPECT_EQ(outcome.pixels, outsideBefore.size());
    }
  }
}

// Full-range integer R'G'B' cannot leave 0..100 % on a channel or in Y'.
TEST(GamutFrame, IntegerRgbIsLeftAsItIs) {
  for (const uint32_t format : {kPixelFormatBgra8, kPixelFormatBgra16}) {
    const Frame before = RandomFrame(format, 31, 7, 5);
    for (const size_t t : {size_t{0}, size_t{1}}) {
      Frame after = before;
      EXPECT_EQ(LimitGamutFrame(after, Targets()[t].limits).pixelsChanged, 0u);
      EXPECT_EQ(after.pixels, before.pixels) << FormatName(format) << " " << Targets()[t].name;
    }
  }
}

// NaN is counted inside and kept, as is a pixel the conversion to Y'CbCr
// turns into NaN (an infinite G'); an infinite R' comes inside, as does a
// pixel judged as 16-bit codes will hold it.
TEST(GamutFrame, NanKeptInfinityAndStoredPrecisionTakenIn) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> samples{
      nan,  0.5f, 0.5f, 1.0f,  // B' NaN
      0.2f, inf,  0.3f, 1.0f,  // G' infinite: NaN to the measure
      0.4f, 0.4f, -inf, 1.0f, 0.4f, 0.4f, 1.2f, 1.0f,
  };
  Frame frame = MakeFrame(kPixelFormatBgra32f, 4, 1);
  std::memcpy(frame.pixels.data(), samples.data(), frame.pixels.size());
  const Frame before = frame;
  const GamutLimits& safe = Targets()[1].limits;
  EXPECT_EQ(LimitGamutFrame(frame, safe).pixelsChanged, 2u);
  EXPECT_EQ(std::memcmp(frame.pixels.data(), before.pixels.data(), 32), 0);
  const std::vector<bool> outside = OutsideByReport(frame, safe);
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_FALSE(outside[i]) << i;
    const float* p = reinterpret_cast<const float*>(frame.pixels.data()) + i * 4;
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << i;
  }
  // Stored as 16-bit R'G'B' the same frame is judged as those codes hold it.
  Frame stored = before;
  LimitGamutFrame(stored, safe, {kPixelFormatBgra16, 0});
  EXPECT_FALSE(OutsideByReport(ConvertFrame(stored, kPixelFormatBgra16), safe)[3]);
  Frame unknown = before;
  unknown.format = 0x31323334;
  EXPECT_THROW(LimitGamutFrame(unknown, safe), ToolError);
}

}  // namespace
}  // namespace vltool
