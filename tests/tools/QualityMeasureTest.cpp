// The quality control's measures on stored samples: the delivery range at 8
// and 10 bits on either side of its limits and of its area rule, the
// tolerance of half a code value (and of half a unit in the last place of a
// half or float sample), the chroma sample that covers a pixel, and what each
// delivery target holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/measure/DeliveryTarget.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {
namespace {

// 100 x 100 pixels of mid grey, 4:2:0, limited range.
PlanarPicture GreyPicture(int bits) {
  PlanarPicture p;
  p.width = 100;
  p.height = 100;
  p.bitDepth = bits;
  p.chromaShiftX = 1;
  p.chromaShiftY = 1;
  p.Allocate();
  const uint16_t scale = static_cast<uint16_t>(1 << (bits - 8));
  for (uint16_t& s : p.planes[0]) s = static_cast<uint16_t>(126 * scale);
  for (int c : {1, 2}) {
    for (uint16_t& s : p.planes[c]) s = static_cast<uint16_t>(128 * scale);
  }
  return p;
}

TEST(QualityMeasure, DeliveryRangeAndAreaAtEightAndTenBits) {
  struct Case {
    int bits;
    uint16_t luma;  // code given to the first `count` pixels
    int count;      // of 10000
    bool passes;
  };
  // 5..246 and 20..984 are inside (within half a code of -5 % and 105 %); up
  // to 1 % of the area may be outside.
  const Case cases[] = {
      {8, 5, 5000, true},   {8, 4, 100, true},     {8, 4, 101, false},   {8, 246, 5000, true},
      {8, 247, 100, true},  {8, 247, 101, false},  {10, 20, 5000, true}, {10, 19, 100, true},
      {10, 19, 101, false}, {10, 984, 5000, true}, {10, 985, 100, true}, {10, 985, 101, false},
  };
  QualitySettings settings;
  settings.verdict = VerdictRule::kR103;
  for (const Case& c : cases) {
    PlanarPicture p = GreyPicture(c.bits);
    for (int i = 0; i < c.count; ++i) p.planes[0][static_cast<size_t>(i)] = c.luma;
    const PictureFigures f = MeasurePicture(PictureSamples(p, YCbCrMatrix::kRec601), settings);
    const std::string name = std::to_string(c.bits) + " bits, code " + std::to_string(c.luma) +
                             " on " + std::to_string(c.count) + " pixels";
    const bool inside = c.luma == 5 || c.luma == 246 || c.luma == 20 || c.luma == 984;
    EXPECT_EQ(f.outsideR103, inside ? 0u : static_cast<uint64_t>(c.count)) << name;
    EXPECT_EQ(f.outside[kOutsideR103Luma], f.outsideR103) << name;  // grey: R'G'B' = Y'
    EXPECT_EQ(f.outsideVerdict, f.outsideR103) << name;
    EXPECT_EQ(Judge(f, settings).pass, c.passes) << name;
    EXPECT_EQ(Judge(f, settings).r103, c.passes) << name;
  }

  // The range is configurable: 0 % allows nothing beyond 16..235.
  settings.r103RangePercent = 0.0f;
  PlanarPicture p = GreyPicture(8);
  p.planes[0][0] = 236;
  p.planes[0][1] = 235;
  EXPECT_EQ(MeasurePicture(PictureSamples(p, YCbCrMatrix::kRec601), settings).outsideR103, 1u);
}

TEST(QualityMeasure, RgbFromTheStreamsMatrixAndTheCoveringChromaSample) {
  // Legal luma, but Cr 240 with Y' 180 gives R' = 145 % in Rec. 601 and
  // 153 % in Rec. 709: outside the delivery range on all four pixels that
  // share the chroma sample, and outside the signal window too.
  PlanarPicture p = GreyPicture(8);
  p.at(0, 10, 20) = 180;
  p.at(0, 11, 20) = 180;
  p.at(0, 10, 21) = 180;
  p.at(0, 11, 21) = 180;
  p.at(2, 5, 10) = 240;
  QualitySettings settings;
  for (YCbCrMatrix matrix : {YCbCrMatrix::kRec601, YCbCrMatrix::kRec709}) {
    settings.matrix = matrix;
    const PictureFigures f = MeasurePicture(PictureSamples(p, matrix), settings);
    EXPECT_EQ(f.outsideR103, 4u);
    EXPECT_EQ(f.outside[kOutsideRgb], 4u);
    EXPECT_EQ(f.outside[kOutsideR103Luma], 0u);
    EXPECT_EQ(f.outside[kOutsideLuma], 0u);
    EXPECT_NEAR(f.rgbMax, matrix == YCbCrMatrix::kRec601 ? 144.99 : 153.63, 0.05);
    EXPECT_NEAR(f.lumaMax, 100.0 * 164 / 219, 1e-3);
    const std::vector<uint8_t> map = OutsideMap(PictureSamples(p, matrix), settings);
    EXPECT_EQ(map[20 * 100 + 11] & kR103Bits, BitOf(kOutsideRgb));
    EXPECT_EQ(map[22 * 100 + 11], 0);
  }
}

TEST(QualityMeasure, HalfACodeBeyondALimitIsOnIt) {
  // Luma Max 100 % is code 235; with the window at 99.9 %, 235 lies 0.22
  // codes above it (on it) and 236 1.22 codes (outside). A tolerance of 0
  // counts both.
  PlanarPicture p = GreyPicture(8);
  p.planes[0][0] = 235;
  p.planes[0][1] = 236;
  QualitySettings settings;
  settings.windows.luma.maximum = 99.9f;
  settings.heldWindows = WindowsHeldByAxis(ReductionAxis::kLuma);
  const PictureSamples samples(p, YCbCrMatrix::kRec601);
  EXPECT_EQ(MeasurePicture(samples, settings).outside[kOutsideLuma], 1u);
  EXPECT_FALSE(Judge(MeasurePicture(samples, settings), settings).windows);
  settings.toleranceCodes = 0.0f;
  EXPECT_EQ(MeasurePicture(samples, settings).outside[kOutsideLuma], 2u);
  // A chroma window the Luma axis does not hold leaves the windows verdict alone.
  settings.toleranceCodes = 0.5f;
  p.planes[0][1] = 235;
  settings.windows.chroma = {60.0f, 70.0f};
  const PictureFigures f = MeasurePicture(samples, settings);
  EXPECT_EQ(f.outside[kOutsideChroma], 10000u);
  EXPECT_TRUE(Judge(f, settings).windows);
}

TEST(QualityMeasure, HalfSamplesAreJudgedInTheirOwnPrecision) {
  // R' one half step above 1.0 (1 + 2^-10), G' and B' on 1.0: Y' is 100.029 %,
  // which rounding R', G', B' to half by half a unit of 2^-10 can give a
  // pixel limited to 100 %; read as float samples it is outside.
  Frame frame = MakeFrame(kPixelFormatBgra32f, 2, 1);
  const float pixels[] = {1.0f, 1.0f, 1.0f + 1.0f / 1024.0f, 1.0f,   // B, G, R, A
                          1.0f, 1.0f, 1.0f + 1.0f / 512.0f,  1.0f};  // two steps: 100.058 %
  std::memcpy(frame.pixels.data(), pixels, sizeof pixels);
  QualitySettings settings;
  settings.heldWindows = WindowsHeldByAxis(ReductionAxis::kLuma);
  settings.verdict = VerdictRule::kWindows;
  struct Case {
    int storedBits;
    uint64_t outsideLuma;
  };
  for (const Case c : {Case{16, 1}, Case{32, 2}, Case{0, 2}}) {
    const PictureSamples samples(frame, c.storedBits);
    const PictureFigures f = MeasurePicture(samples, settings);
    EXPECT_EQ(f.outside[kOutsideLuma], c.outsideLuma) << c.storedBits << " bits";
    EXPECT_NEAR(samples.TolerancesFor(0.5f).luma, c.storedBits == 16 ? 100.0f / 2048.0f : 0.001f,
                1e-6f)
        << c.storedBits << " bits";
  }
}

TEST(DeliveryTarget, WindowsAndVerdictOfEachTarget) {
  QualitySettings user;
  user.r103RangePercent = 3.0f;
  user.r103AreaPercent = 2.0f;
  user.windows.chroma = {-20.0f, 120.0f};
  user.windows.signal = {-25.0f, 110.0f};
  struct Case {
    const char* name;
    ReductionAxis axis;
    Window luma, rgb, peaks;
    float area;
    VerdictRule verdict;
    float judgedRange;
  };
  const Case cases[] = {
      {"r103", ReductionAxis::kLuma, {-3, 103}, {-3, 103}, kUnbounded, 2, VerdictRule::kR103, 3},
      {"r103-safe", ReductionAxis::kLuma, {0, 100}, {0, 100}, kUnbounded, 0, VerdictRule::kR103,
       0},
      {"windows", ReductionAxis::kLuma, {0, 100}, kUnbounded, kUnbounded, 0,
       VerdictRule::kWindows, 3},
      {"windows", ReductionAxis::kSmartLimit, kUnbounded, kUnbounded, {-25, 110}, 0,
       VerdictRule::kWindows, 3},
      // The Chroma axis holds the chroma window alone; no window of luma.
      {"windows", ReductionAxis::kChroma, kUnbounded, kUnbounded, {-20, 120}, 0,
       VerdictRule::kWindows, 3},
  };
  auto same = [](const Window& a, const Window& b) {
    return a.minimum == b.minimum && a.maximum == b.maximum;
  };
  for (const Case& c : cases) {
    const std::optional<DeliveryTarget> target = ParseTarget(c.name);
    ASSERT_TRUE(target) << c.name;
    EXPECT_STREQ(TargetName(*target), c.name);
    QualitySettings s = user;
    s.heldWindows = WindowsHeldByAxis(c.axis);
    const TargetWindows w = WindowsOfTarget(*target, s);
    const std::string name = std::string(c.name) + " on axis " + std::to_string(int(c.axis));
    EXPECT_TRUE(same(w.luma, c.luma)) << name;
    EXPECT_TRUE(same(w.rgb, c.rgb)) << name;
    EXPECT_TRUE(same(w.peaks, c.peaks)) << name;
    EXPECT_EQ(w.areaPercent, c.area) << name;
    const QualitySettings judged = JudgedByTarget(*target, s);
    EXPECT_EQ(judged.verdict, c.verdict) << name;
    EXPECT_EQ(judged.r103RangePercent, c.judgedRange) << name;
    // What the verdict counts is what the target holds.
    if (c.verdict == VerdictRule::kR103) {
      EXPECT_TRUE(same(WindowsOfTarget(*target, judged).rgb, c.rgb)) << name;
    }
  }
  EXPECT_FALSE(ParseTarget("R103"));
  EXPECT_FALSE(ParseTarget(""));
}

}  // namespace
}  // namespace vltool
