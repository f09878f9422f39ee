// Interlaced pictures whose chroma is sited by field: the field views, the
// measure pairing each line with its own field's chroma, and the limiting field
// by field through the built module, on a picture whose two fields carry very
// different chroma (neutral in the top one, saturated in the bottom one).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/tools/MeasureByRows.h"
#include "tests/tools/PictureTestSupport.h"
#include "tools/cli/FieldLimiting.h"
#include "tools/cli/QualityControl.h"
#include "tools/effect/EffectSession.h"
#include "tools/frame/FieldViews.h"
#include "tools/measure/PictureLegality.h"
#include "tools/planar/PlanarLimiter.h"

namespace vltool {
namespace {

// 8x8 4:2:0: the top field's lines at 100 % with neutral chroma, the bottom
// field's at 0 % with Cb 16, Cr 240 (amplitude 75.39 %). Paired as
// progressive, the bright lines 2, 3, 6, 7 take the bottom field's chroma.
PlanarPicture TwoFieldPicture() {
  PlanarPicture p = Describe(8, 8, 8, 1, 1);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      p.at(0, x, y) = y % 2 == 0 ? 235 : 16;
    }
  }
  for (int32_t cy = 0; cy < p.planeHeight(1); ++cy) {
    for (int32_t cx = 0; cx < p.planeWidth(1); ++cx) {
      p.at(1, cx, cy) = cy % 2 == 0 ? 128 : 16;
      p.at(2, cx, cy) = cy % 2 == 0 ? 128 : 240;
    }
  }
  return p;
}

// 100 * |(1.23 Cr, 0.87202 Cb)| for Cb -0.5, Cr 0.5.
constexpr float kSaturated = 75.38764f;

void ExpectSameFigures(const PictureFigures& a, const PictureFigures& b) {
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.outside, b.outside);
  EXPECT_EQ(a.outsideHeldWindows, b.outsideHeldWindows);
  EXPECT_EQ(a.outsideAny, b.outsideAny);
  EXPECT_EQ(a.lumaMin, b.lumaMin);
  EXPECT_EQ(a.lumaMax, b.lumaMax);
  EXPECT_EQ(a.peakLow, b.peakLow);
  EXPECT_EQ(a.peakHigh, b.peakHigh);
  EXPECT_EQ(a.amplitudeMax, b.amplitudeMax);
  EXPECT_EQ(a.rgbMin, b.rgbMin);
  EXPECT_EQ(a.rgbMax, b.rgbMax);
}

TEST(FieldViews, AFieldIsEveryOtherLineOfEachPlane) {
  PlanarPicture p = Describe(6, 8, 8, 1, 1);
  for (int plane = 0; plane < 3; ++plane) {
    for (int32_t y = 0; y < p.planeHeight(plane); ++y) {
      for (int32_t x = 0; x < p.planeWidth(plane); ++x) {
        p.at(plane, x, y) = static_cast<uint16_t>(100 * plane + 10 * y + x);
      }
    }
  }
  const PictureBytes frame = BytesOf(p);
  for (int field = 0; field < 2; ++field) {
    const PictureBytes view = FieldOf(frame, field);
    EXPECT_EQ(view.shape.height, 4);
    EXPECT_EQ(view.shape.planeHeight(1), 2);
    for (int plane = 0; plane < 3; ++plane) {
      for (int32_t y = 0; y < view.shape.planeHeight(plane); ++y) {
        const auto* row =
            reinterpret_cast<const uint16_t*>(view.planes[plane] + y * view.rowBytes[plane]);
        EXPECT_EQ(row[1], p.at(plane, 1, 2 * y + field)) << plane << " " << y;
      }
    }
  }
  // A luma line's chroma row in the frame is its field's own chroma row.
  for (int shift : {1, 2}) {
    for (int32_t y = 0; y < 32; ++y) {
      EXPECT_EQ(FieldChromaRow(y, shift), (((y >> 1) >> shift) << 1) + y % 2);
      EXPECT_EQ(FieldChromaRow(y, shift) % 2, y % 2) << y;
    }
  }
  // Odd heights split with the extra line in the top field.
  PictureBytes odd = frame;
  odd.shape.height = 7;
  EXPECT_EQ(FieldOf(odd, 0).shape.height, 4);
  EXPECT_EQ(FieldOf(odd, 1).shape.height, 3);
}

TEST(FieldViews, OnlyVerticallySubsampledYCbCrWithWholeFieldChromaPairsByField) {
  struct Case {
    int shiftX, shiftY;
    int32_t height;
    SampleFamily family;
    bool chroma;
    bool pairs;
  };
  for (const Case& c : {Case{1, 1, 576, SampleFamily::kYCbCr, true, true},
                        Case{1, 1, 6, SampleFamily::kYCbCr, true, false},
                        Case{2, 2, 8, SampleFamily::kYCbCr, true, true},
                        Case{2, 2, 12, SampleFamily::kYCbCr, true, false},
                        Case{1, 0, 576, SampleFamily::kYCbCr, true, false},
                        Case{0, 0, 576, SampleFamily::kYCbCr, true, false},
                        Case{1, 1, 576, SampleFamily::kYCbCr, false, false},
                        Case{0, 0, 576, SampleFamily::kRgb, true, false}}) {
    PictureShape shape;
    shape.family = c.family;
    shape.width = 16;
    shape.height = c.height;
    shape.chromaShiftX = c.shiftX;
    shape.chromaShiftY = c.shiftY;
    shape.hasChroma = c.chroma;
    EXPECT_EQ(PairsByField(shape), c.pairs) << c.shiftX << c.shiftY << " " << c.height;
  }
}

TEST(FieldMeasure, EachLineTakesItsOwnFieldsChroma) {
  const PlanarPicture p = TwoFieldPicture();
  const QualitySettings settings;
  const PictureFigures byField =
      MeasurePicture(PictureSamples(p, YCbCrMatrix::kRec601, ChromaSiting::kField), settings);
  EXPECT_NEAR(byField.peakHigh, 100.0f, 1e-3f);
  EXPECT_NEAR(byField.peakLow, -kSaturated, 1e-3f);
  const PictureFigures byFrame = MeasurePicture(PictureSamples(p, YCbCrMatrix::kRec601), settings);
  EXPECT_NEAR(byFrame.peakHigh, 100.0f + kSaturated, 1e-3f);
  EXPECT_NEAR(byFrame.peakLow, -kSaturated, 1e-3f);

  // A shape that does not pair by field measures as progressive, siting or not.
  PlanarPicture short6 = Describe(8, 6, 8, 1, 1);
  const PictureSamples sited(short6, YCbCrMatrix::kRec601, ChromaSiting::kField);
  EXPECT_FALSE(sited.pairedByField());
}

// The planes' vector measure, field by field, against every pixel through Row.
TEST(FieldMeasure, PlanesGiveTheFiguresOfRowByRow) {
  std::mt19937 random(26);
  for (const int depth : {8, 10}) {
    PlanarPicture p = Describe(37, 12, depth, 1, 1);
    for (int plane = 0; plane < 3; ++plane) {
      for (uint16_t& s : p.planes[plane]) {
        s = static_cast<uint16_t>(
            std::uniform_int_distribution<int>(0, (1 << depth) - 1)(random));
      }
    }
    // 8-bit samples where they lie, a byte each; 10-bit as the picture holds them.
    std::array<std::vector<uint8_t>, 3> bytes;
    PictureBytes view = BytesOf(p);
    if (depth == 8) {
      view.sampleBytes = 1;
      for (int plane = 0; plane < 3; ++plane) {
        bytes[plane].assign(p.planes[plane].begin(), p.planes[plane].end());
        view.planes[plane] = bytes[plane].data();
        view.rowBytes[plane] = static_cast<size_t>(p.planeWidth(plane));
      }
    }
    const PictureSamples samples(view, YCbCrMatrix::kRec709, ChromaSiting::kField);
    ASSERT_TRUE(samples.pairedByField());
    const QualitySettings settings;
    ExpectSameFigures(MeasurePicture(samples, settings), MeasurePictureByRows(samples, settings));
  }
}

class FieldLimitingTest : public ::testing::Test {
 protected:
  EffectSession session_{VL_MODULE_PATH};
  LimitScratch scratch_;
};

TEST_F(FieldLimitingTest, EachFieldHoldsTheWindowsWithItsOwnChroma) {
  const PlanarPicture in = TwoFieldPicture();
  const QualitySettings settings = SettingsOf(session_, QualityOptions{}, YCbCrMatrix::kRec601);
  auto outsideByField = [&](const PlanarPicture& picture) {
    return MeasurePicture(PictureSamples(picture, YCbCrMatrix::kRec601, ChromaSiting::kField),
                          settings)
        .outsideHeldWindows;
  };
  ASSERT_EQ(outsideByField(in), 32u) << "the bottom field's lines";

  PlanarPicture byField;
  EXPECT_EQ(LimitFields(session_, in, byField, scratch_), 32u);
  EXPECT_EQ(outsideByField(byField), 0u);
  // The top field, legal with its own chroma, keeps its samples.
  for (int32_t y = 0; y < in.height; y += 2) {
    EXPECT_EQ(byField.at(0, 3, y), 235) << y;
  }
  for (int32_t cy = 0; cy < in.planeHeight(1); cy += 2) {
    EXPECT_EQ(byField.at(1, 1, cy), 128);
    EXPECT_EQ(byField.at(2, 1, cy), 128);
  }
  // In place, field by field, the same samples.
  PlanarPicture inPlace = in;
  EXPECT_EQ(LimitFieldsInPlace(session_, BytesOf(inPlace), scratch_), 32u);
  EXPECT_EQ(inPlace.planes, byField.planes);

  // Paired as progressive, the limiter leaves the fields outside.
  PlanarPicture byFrame;
  LimitPicture(session_, in, byFrame, scratch_);
  EXPECT_GT(outsideByField(byFrame), 0u);
}

}  // namespace
}  // namespace vltool
