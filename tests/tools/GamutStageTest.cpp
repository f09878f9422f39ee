// The gamut stage held to the report's own measure: every pixel it changes
// is inside afterwards by PictureSamples, LimitsFor and Classify with the
// report's tolerance; what was inside is left bit for bit; Y' and hue are
// kept; no pixel is scaled a step further than it needs; and every
// instruction set gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "isa/InstructionSet.h"
#include "tests/tools/PictureTestSupport.h"
#include "tools/frame/MatrixWeights.h"
#include "tools/frame/ToolError.h"
#include "tools/gamut/GamutCorrection.h"
#include "tools/gamut/GamutRows.h"
#include "tools/gamut/GamutStage.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {
namespace {

constexpr Window kNothingHeld{-1.0e9f, 1.0e9f};

struct Target {
  const char* name;
  GamutLimits limits;
};

// The delivery ranges the stage serves: R 103, "extra safe", and the effect's
// default windows (luma and the composite peaks, R'G'B' not held).
std::vector<Target> Targets(YCbCrMatrix matrix) {
  GamutLimits r103{{-5.0f, 105.0f}, Window{-5.0f, 105.0f}, std::nullopt, matrix};
  GamutLimits safe{{0.0f, 100.0f}, Window{0.0f, 100.0f}, std::nullopt, matrix};
  GamutLimits windows{{0.0f, 100.0f}, std::nullopt, Window{-30.0f, 130.0f}, matrix};
  return {{"r103", r103}, {"safe", safe}, {"windows", windows}};
}

constexpr YCbCrMatrix kMatrices[] = {YCbCrMatrix::kRec601, YCbCrMatrix::kRec709,
                                     YCbCrMatrix::kRec2020};

// The report's verdict on each pixel: whether it is outside anything the
// limits hold, measured as the quality report measures.
class ReportMeasure {
 public:
  ReportMeasure(const PlanarPicture& picture, const GamutLimits& limits)
      : samples_(picture, limits.matrix) {
    QualitySettings settings;
    settings.matrix = limits.matrix;
    settings.toleranceCodes = limits.toleranceCodes;
    limits_ = LimitsFor(settings, samples_);
    limits_.windows.luma = limits.luma;
    limits_.windows.chroma = limits.peaks.value_or(kNothingHeld);
    limits_.windows.signal = limits_.windows.chroma;
    limits_.r103 = limits.rgb.value_or(kNothingHeld);
  }
  std::vector<bool> Outside() const {
    std::vector<bool> outside;
    std::vector<UnitSample> row(static_cast<size_t>(samples_.width()));
    for (int32_t y = 0; y < samples_.height(); ++y) {
      samples_.Row(y, row.data());
      for (const UnitSample& s : row) {
        outside.push_back(limits_.Classify(MeasurePixel(s)) != 0);
      }
    }
    return outside;
  }
  const MeasureTolerances& tolerance() const { return limits_.tolerance; }

 private:
  PictureSamples samples_;
  PixelLimits limits_;
};

// One pixel of the picture on its own, as the report measures it.
bool PixelOutside(int depth, int32_t y, int32_t cb, int32_t cr, const GamutLimits& limits) {
  PlanarPicture one;
  one.width = 1;
  one.height = 1;
  one.bitDepth = depth;
  one.Allocate();
  one.planes[0][0] = static_cast<uint16_t>(y);
  one.planes[1][0] = static_cast<uint16_t>(cb);
  one.planes[2][0] = static_cast<uint16_t>(cr);
  return ReportMeasure(one, limits).Outside()[0];
}

// Codes at random, most of them far outside; a third of the chroma samples
// and luma samples near the middle, so that groups of every kind occur.
PlanarPicture RandomPicture(int32_t width, int32_t height, int depth, int shiftX, int shiftY,
                            uint32_t seed) {
  PlanarPicture p = Describe(width, height, depth, shiftX, shiftY);
  std::mt19937 random(seed);
  const int unit = 1 << (depth - 8);
  std::uniform_int_distribution<int> any(0, (1 << depth) - 1);
  std::uniform_int_distribution<int> middle(60 * unit, 190 * unit);
  std::uniform_int_distribution<int> nearNeutral(112 * unit, 144 * unit);
  for (int plane = 0; plane < 3; ++plane) {
    for (uint16_t& s : p.planes[static_cast<size_t>(plane)]) {
      const int pick = static_cast<int>(random() % 3);
      s = static_cast<uint16_t>(pick == 0    ? any(random)
                                : plane == 0 ? middle(random)
                                             : nearNeutral(random));
    }
  }
  return p;
}

// The chroma codes `steps` of `of` steps out from neutral towards the
// original: the larger offset takes `steps` codes, the other its share
// towards neutral. The way the stage scales, one step at a time.
std::pair<int32_t, int32_t> StepsOut(int32_t neutral, int32_t cbOffset, int32_t crOffset,
                                     int32_t steps) {
  const int64_t of = std::max(std::abs(cbOffset), std::abs(crOffset));
  return {neutral + static_cast<int32_t>(cbOffset * int64_t{steps} / of),
          neutral + static_cast<int32_t>(crOffset * int64_t{steps} / of)};
}

// Everything the rule promises of `after`, the stage's picture of `before`.
void ExpectRuleHeld(const PlanarPicture& before, const PlanarPicture& after,
                    const GamutLimits& limits, const GamutOutcome& outcome) {
  const std::vector<bool> outsideBefore = ReportMeasure(before, limits).Outside();
  const std::vector<bool> outsideAfter = ReportMeasure(after, limits).Outside();
  const int sx = before.chromaShiftX;
  const int sy = before.chromaShiftY;
  const int32_t neutral = 128 << (before.bitDepth - 8);
  const int32_t top = (1 << before.bitDepth) - 1;
  uint64_t changed = 0;
  int failures = 0;
  auto fail = [&](int32_t x, int32_t y, const std::string& what) {
    if (++failures <= 5) {
      ADD_FAILURE() << what << " at pixel " << x << "," << y << " (Y' " << before.at(0, x, y)
                    << " Cb " << before.at(1, x >> sx, y >> sy) << " Cr "
                    << before.at(2, x >> sx, y >> sy) << " -> " << after.at(0, x, y) << " "
                    << after.at(1, x >> sx, y >> sy) << " " << after.at(2, x >> sx, y >> sy) << ")";
    }
  };
  for (int32_t cy = 0; cy < before.planeHeight(1); ++cy) {
    for (int32_t cx = 0; cx < before.planeWidth(1); ++cx) {
      bool groupOutside = false;
      for (int32_t y = cy << sy; y < std::min(before.height, (cy + 1) << sy); ++y) {
        for (int32_t x = cx << sx; x < std::min(before.width, (cx + 1) << sx); ++x) {
          const size_t i =
              static_cast<size_t>(y) * static_cast<size_t>(before.width) + static_cast<size_t>(x);
          groupOutside = groupOutside || outsideBefore[i];
          if (outsideAfter[i]) {
            fail(x, y, "outside after the stage");
          }
          const int32_t from = before.at(0, x, y);
          const int32_t to = after.at(0, x, y);
          if (!outsideBefore[i] && to != from) {
            fail(x, y, "an inside pixel's Y' changed");
          }
          // Y' a code less far in, at neutral chroma, would be outside.
          if (to != from) {
            const int32_t back = to + (from > to ? 1 : -1);
            if (back >= 0 && back <= top &&
                !PixelOutside(before.bitDepth, back, neutral, neutral, limits)) {
              fail(x, y, "Y' brought a code further in than it needs");
            }
          }
          changed += (to != from || after.at(1, cx, cy) != before.at(1, cx, cy) ||
                      after.at(2, cx, cy) != before.at(2, cx, cy))
                         ? 1
                         : 0;
        }
      }
      const int32_t cbFrom = before.at(1, cx, cy) - neutral;
      const int32_t crFrom = before.at(2, cx, cy) - neutral;
      const int32_t cbTo = after.at(1, cx, cy) - neutral;
      const int32_t crTo = after.at(2, cx, cy) - neutral;
      if (!groupOutside) {
        if (cbTo != cbFrom || crTo != crFrom) {
          fail(cx << sx, cy << sy, "a group with no pixel outside changed its chroma");
        }
        continue;
      }
      if (cbTo == cbFrom && crTo == crFrom) {
        continue;
      }
      // Towards neutral, the hue kept to a rounding of each sample.
      const double length = std::hypot(cbFrom, crFrom);
      const double across =
          std::abs(static_cast<double>(cbTo) * crFrom - static_cast<double>(crTo) * cbFrom) /
          length;
      if (across > std::sqrt(2.0) || cbTo * cbFrom < 0 || crTo * crFrom < 0 ||
          std::abs(cbTo) > std::abs(cbFrom) || std::abs(crTo) > std::abs(crFrom)) {
        fail(cx << sx, cy << sy, "the hue moved by more than a rounding");
      }
      // One step further out would leave a pixel of the group outside.
      const int32_t of = std::max(std::abs(cbFrom), std::abs(crFrom));
      const int32_t steps = std::abs(std::abs(cbFrom) >= std::abs(crFrom) ? cbTo : crTo);
      if (steps + 1 < of) {
        const auto [cb, cr] = StepsOut(neutral, cbFrom, crFrom, steps + 1);
        bool anyOutside = false;
        for (int32_t y = cy << sy; y < std::min(before.height, (cy + 1) << sy); ++y) {
          for (int32_t x = cx << sx; x < std::min(before.width, (cx + 1) << sx); ++x) {
            anyOutside =
                anyOutside || PixelOutside(before.bitDepth, after.at(0, x, y), cb, cr, limits);
          }
        }
        if (!anyOutside) {
          fail(cx << sx, cy << sy, "chroma scaled a step further than it needs");
        }
      }
    }
  }
  EXPECT_EQ(outcome.pixelsChanged, changed);
  EXPECT_EQ(outcome.pixelsLeftOutside, 0u);
  EXPECT_EQ(outcome.pixels, static_cast<uint64_t>(before.width) * before.height);
}

GamutOutcome Limit(PlanarPicture& picture, const GamutLimits& limits,
                   InstructionSet set = ChosenInstructionSet()) {
  GamutScratch scratch;
  return LimitGamut(BytesOf(picture), limits, scratch, set);
}

// Every combination of Y', Cb and Cr on a lattice of 8-bit codes that takes
// in the corners of the code cube (0 and 255 on every axis), one pixel each.
PlanarPicture CodeCube(int step) {
  std::vector<int> codes;
  for (int c = 0; c < 255; c += step) codes.push_back(c);
  codes.push_back(255);
  const auto n = static_cast<int32_t>(codes.size());
  PlanarPicture cube = Describe(n * n, n, 8, 0, 0);
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t cb = 0; cb < n; ++cb) {
      for (int32_t cr = 0; cr < n; ++cr) {
        const int32_t x = cb * n + cr;
        cube.at(0, x, y) = static_cast<uint16_t>(codes[static_cast<size_t>(y)]);
        cube.at(1, x, y) = static_cast<uint16_t>(codes[static_cast<size_t>(cb)]);
        cube.at(2, x, y) = static_cast<uint16_t>(codes[static_cast<size_t>(cr)]);
      }
    }
  }
  return cube;
}

TEST(GamutStage, EveryCornerOfTheEightBitCodeCubeEndsInsideEachTargetAndMatrix) {
  const PlanarPicture cube = CodeCube(5);
  for (YCbCrMatrix matrix : kMatrices) {
    for (const Target& target : Targets(matrix)) {
      SCOPED_TRACE(std::string(target.name) + " " + std::string(MatrixName(matrix)));
      PlanarPicture after = cube;
      const GamutOutcome outcome = Limit(after, target.limits);
      ExpectRuleHeld(cube, after, target.limits, outcome);
      EXPECT_GT(outcome.chromaScaled, 0u);
      EXPECT_GT(outcome.lumaBrought, 0u);
    }
  }
}

struct Sampling {
  const char* name;
  int shiftX, shiftY;
};
constexpr Sampling kSamplings[] = {
    {"4:4:4", 0, 0}, {"4:2:2", 1, 0}, {"4:2:0", 1, 1}, {"4:1:1", 2, 0}, {"4:4:0", 0, 1}};

// Random 10-bit (and 16-bit) pictures of odd sizes, every sampling: a shared
// chroma sample takes the strongest scaling among its pixels, and no stronger.
TEST(GamutStage, RandomTenAndSixteenBitPicturesOfEverySamplingEndInside) {
  uint32_t seed = 1;
  for (int depth : {10, 16}) {
    for (const Sampling& sampling : kSamplings) {
      for (YCbCrMatrix matrix : kMatrices) {
        for (const Target& target : Targets(matrix)) {
          SCOPED_TRACE(std::to_string(depth) + "-bit " + sampling.name + " " + target.name + " " +
                       std::string(MatrixName(matrix)));
          const PlanarPicture before =
              RandomPicture(67, 41, depth, sampling.shiftX, sampling.shiftY, seed++);
          PlanarPicture after = before;
          const GamutOutcome outcome = Limit(after, target.limits);
          ExpectRuleHeld(before, after, target.limits, outcome);
          EXPECT_GT(outcome.chromaScaled, 0u);
          EXPECT_GT(outcome.lumaBrought, 0u);
        }
      }
    }
  }
}

// Flat runs of a few illegal colours (the groups of a run hold the same
// codes), odd sizes so that the last column and row of groups are short:
// every group as it would come out limited alone, in a picture of its own,
// and the counts their sum.
TEST(GamutStage, RunsOfOneColourComeOutAsEachGroupAlone) {
  for (int depth : {8, 10}) {
    for (const Sampling& sampling : kSamplings) {
      SCOPED_TRACE(std::to_string(depth) + "-bit " + sampling.name);
      const int32_t scale = 1 << (depth - 8);
      PlanarPicture before = Describe(45, 9, depth, sampling.shiftX, sampling.shiftY);
      std::mt19937 random(11);
      std::uniform_int_distribution<int> colour(0, 3);
      std::uniform_int_distribution<int> run(1, 6);
      const int32_t colours[4][3] = {{120, 30, 240}, {120, 30, 240}, {250, 250, 10}, {60, 16, 16}};
      for (int plane = 0; plane < 3; ++plane) {
        for (int32_t y = 0; y < before.planeHeight(plane); ++y) {
          for (int32_t x = 0; x < before.planeWidth(plane);) {
            const int c = colour(random);
            for (int n = run(random); n > 0 && x < before.planeWidth(plane); --n, ++x) {
              before.at(plane, x, y) = static_cast<uint16_t>(colours[c][plane] * scale);
            }
          }
        }
      }
      const GamutLimits limits = Targets(YCbCrMatrix::kRec709)[0].limits;
      PlanarPicture after = before;
      const GamutOutcome outcome = Limit(after, limits);
      ExpectRuleHeld(before, after, limits, outcome);
      GamutOutcome alone;
      const int32_t w = 1 << sampling.shiftX;
      const int32_t h = 1 << sampling.shiftY;
      for (int32_t cy = 0; cy < before.planeHeight(1); ++cy) {
        for (int32_t cx = 0; cx < before.planeWidth(1); ++cx) {
          const int32_t columns = std::min(w, before.width - cx * w);
          const int32_t rows = std::min(h, before.height - cy * h);
          PlanarPicture group = Describe(columns, rows, depth, sampling.shiftX, sampling.shiftY);
          for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < columns; ++x) {
              group.at(0, x, y) = before.at(0, cx * w + x, cy * h + y);
            }
          }
          group.at(1, 0, 0) = before.at(1, cx, cy);
          group.at(2, 0, 0) = before.at(2, cx, cy);
          alone.Merge(Limit(group, limits));
          for (int32_t y = 0; y < rows; ++y) {
            for (int32_t x = 0; x < columns; ++x) {
              ASSERT_EQ(after.at(0, cx * w + x, cy * h + y), group.at(0, x, y)) << cx << "," << cy;
            }
          }
          ASSERT_EQ(after.at(1, cx, cy), group.at(1, 0, 0)) << cx << "," << cy;
          ASSERT_EQ(after.at(2, cx, cy), group.at(2, 0, 0)) << cx << "," << cy;
        }
      }
      EXPECT_EQ(outcome.pixelsChanged, alone.pixelsChanged);
      EXPECT_EQ(outcome.lumaBrought, alone.lumaBrought);
      EXPECT_EQ(outcome.chromaScaled, alone.chromaScaled);
      EXPECT_EQ(outcome.pixelsLeftOutside, alone.pixelsLeftOutside);
      EXPECT_GT(outcome.chromaScaled, 0u);
    }
  }
}

TEST(GamutStage, ALegalPictureComesBackBitForBit) {
  for (const Sampling& sampling : kSamplings) {
    PlanarPicture legal = Describe(45, 9, 10, sampling.shiftX, sampling.shiftY);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> luma(200, 800);
    std::uniform_int_distribution<int> chroma(470, 560);
    for (uint16_t& s : legal.planes[0]) s = static_cast<uint16_t>(luma(random));
    for (uint16_t& s : legal.planes[1]) s = static_cast<uint16_t>(chroma(random));
    for (uint16_t& s : legal.planes[2]) s = static_cast<uint16_t>(chroma(random));
    for (YCbCrMatrix matrix : kMatrices) {
      for (const Target& target : Targets(matrix)) {
        PlanarPicture after = legal;
        const GamutOutcome outcome = Limit(after, target.limits);
        EXPECT_FALSE(outcome.changed()) << sampling.name << " " << target.name;
        EXPECT_EQ(after.planes, legal.planes) << sampling.name << " " << target.name;
      }
    }
  }
}

// 100 % red pushed past its gamut in 709 10-bit: its Y' is legal and stays,
// its chroma shrinks along its own hue until R' is at 100 %.
TEST(GamutStage, ASaturatedRedKeepsItsLumaAndHue) {
  PlanarPicture red = Describe(1, 1, 10, 0, 0);
  // 709 red: Y' 250, Cb 409, Cr 960 at 10 bits; Cb and Cr pushed 20 % further out.
  red.planes[0][0] = 250;
  red.planes[1][0] = static_cast<uint16_t>(512 - (512 - 409) * 6 / 5);
  red.planes[2][0] = static_cast<uint16_t>(512 + (960 - 512) * 6 / 5);
  const GamutLimits safe = Targets(YCbCrMatrix::kRec709)[1].limits;
  PlanarPicture after = red;
  const GamutOutcome outcome = Limit(after, safe);
  EXPECT_EQ(outcome.chromaScaled, 1u);
  EXPECT_EQ(outcome.lumaBrought, 0u);
  EXPECT_EQ(after.planes[0][0], 250);
  EXPECT_NEAR(after.planes[1][0], 409, 1);
  EXPECT_NEAR(after.planes[2][0], 960, 1);
  ExpectRuleHeld(red, after, safe, outcome);
}

// A luma-only picture: Y' into the window within R'G'B' (at no colour
// R' = G' = B' = Y').
TEST(GamutStage, LumaAloneIsBroughtIntoItsWindow) {
  PlanarPicture gray = Describe(5, 1, 8, 0, 0);
  gray.hasChroma = false;
  gray.Allocate();
  gray.planes[0] = {0, 5, 16, 235, 255};
  const GamutLimits safe = Targets(YCbCrMatrix::kRec709)[1].limits;
  const GamutOutcome outcome = Limit(gray, safe);
  EXPECT_EQ(gray.planes[0], (std::vector<uint16_t>{16, 16, 16, 235, 235}));
  EXPECT_EQ(outcome.lumaBrought, 3u);
  EXPECT_EQ(outcome.pixelsChanged, 3u);
}

// The stage leaves alone what the report's tolerance lets through, so it
// must take the report's tolerances.
TEST(GamutStage, TakesTheReportsTolerances) {
  for (int depth : {8, 10, 12, 16}) {
    for (YCbCrMatrix matrix : kMatrices) {
      const PlanarPicture p = Describe(1, 1, depth, 1, 1);
      const MeasureTolerances report = PictureSamples(p, matrix).TolerancesFor(0.5f);
      const MeasureTolerances ours = GamutTolerances(p, matrix, 0.5f);
      EXPECT_EQ(ours.luma, report.luma);
      EXPECT_EQ(ours.peaks, report.peaks);
      EXPECT_EQ(ours.rgb, report.rgb);
    }
  }
}

TEST(GamutStage, RefusesAPictureWithoutItsChromaPlanes) {
  PlanarPicture picture = Describe(4, 2, 10, 1, 0);
  PictureBytes bytes = BytesOf(picture);
  bytes.planes[2] = nullptr;
  GamutScratch scratch;
  EXPECT_THROW(LimitGamut(bytes, Targets(YCbCrMatrix::kRec709)[0].limits, scratch), ToolError);
}

TEST(GamutStage, RefusesRgbPicturesBeforeTouchingThem) {
  PlanarPicture rgb = Describe(2, 2, 10, 0, 0);
  rgb.family = SampleFamily::kRgb;
  rgb.planes[0] = {1023, 0, 5, 7};
  const PlanarPicture before = rgb;
  GamutScratch scratch;
  EXPECT_THROW(LimitGamut(BytesOf(rgb), Targets(YCbCrMatrix::kRec709)[0].limits, scratch),
               ToolError);
  EXPECT_EQ(rgb.planes, before.planes);
  EXPECT_FALSE(GamutTakes(rgb, 2));
}

// 8-bit samples a byte each, rows padded past their width as a decoder
// leaves them.
PictureBytes ByteSamples(const PlanarPicture& p, std::vector<std::vector<unsigned char>>& room) {
  PictureBytes bytes;
  bytes.shape = p;
  bytes.sampleBytes = 1;
  room.resize(3);
  for (int plane = 0; plane < 3; ++plane) {
    const size_t stride = static_cast<size_t>(p.planeWidth(plane)) + 13;
    room[static_cast<size_t>(plane)].assign(stride * static_cast<size_t>(p.planeHeight(plane)),
                                            0xEE);
    for (int32_t y = 0; y < p.planeHeight(plane); ++y) {
      for (int32_t x = 0; x < p.planeWidth(plane); ++x) {
        room[static_cast<size_t>(plane)][static_cast<size_t>(y) * stride + static_cast<size_t>(x)] =
            static_cast<unsigned char>(p.at(plane, x, y));
      }
    }
    bytes.planes[static_cast<size_t>(plane)] = room[static_cast<size_t>(plane)].data();
    bytes.rowBytes[static_cast<size_t>(plane)] = stride;
  }
  return bytes;
}

// Every instruction set the processor has gives the scalar reference's
// bytes and counts: 8-bit samples a byte each (padded rows) and two bytes
// each, 10 and 16 bits, widths that end mid-vector, every sampling.
TEST(GamutStage, EveryInstructionSetGivesTheScalarBytes) {
  uint32_t seed = 100;
  for (const Sampling& sampling : kSamplings) {
    for (int depth : {8, 10, 16}) {
      for (int32_t width : {1, 17, 70, 131}) {
        const PlanarPicture before =
            RandomPicture(width, 5, depth, sampling.shiftX, sampling.shiftY, seed++);
        for (const Target& target : Targets(YCbCrMatrix::kRec2020)) {
          PlanarPicture reference = before;
          const GamutOutcome expected = Limit(reference, target.limits, InstructionSet::kScalar);
          std::vector<std::vector<unsigned char>> referenceBytes;
          PictureBytes referenceView;
          if (depth == 8) {
            referenceView = ByteSamples(before, referenceBytes);
            GamutScratch scratch;
            LimitGamut(referenceView, target.limits, scratch, InstructionSet::kScalar);
          }
          for (InstructionSet set : kInstructionSets) {
            if (!ProcessorSupports(set)) continue;
            SCOPED_TRACE(std::string(sampling.name) + " " + std::to_string(depth) + "-bit width " +
                         std::to_string(width) + " " + target.name + " " +
                         std::string(InstructionSetName(set)));
            PlanarPicture after = before;
            const GamutOutcome outcome = Limit(after, target.limits, set);
            EXPECT_EQ(after.planes, reference.planes);
            EXPECT_EQ(outcome.pixelsChanged, expected.pixelsChanged);
            EXPECT_EQ(outcome.chromaScaled, expected.chromaScaled);
            EXPECT_EQ(outcome.lumaBrought, expected.lumaBrought);
            if (depth == 8) {
              std::vector<std::vector<unsigned char>> bytes;
              const PictureBytes view = ByteSamples(before, bytes);
              GamutScratch scratch;
              LimitGamut(view, target.limits, scratch, set);
              EXPECT_EQ(bytes, referenceBytes);  // padding untouched, samples as the reference
              EXPECT_EQ(PictureOf(view).planes, reference.planes);
            }
          }
        }
      }
    }
  }
  // Every third 8-bit code on each axis: many pixels on a limit to the last bit.
  const PlanarPicture cube = CodeCube(3);
  for (YCbCrMatrix matrix : kMatrices) {
    for (const Target& target : Targets(matrix)) {
      PlanarPicture reference = cube;
      Limit(reference, target.limits, InstructionSet::kScalar);
      for (InstructionSet set : kInstructionSets) {
        if (!ProcessorSupports(set)) continue;
        PlanarPicture after = cube;
        Limit(after, target.limits, set);
        EXPECT_EQ(after.planes, reference.planes)
            << target.name << " " << MatrixName(matrix) << " " << InstructionSetName(set);
      }
    }
  }
}

// The row kernels themselves, as a checkasm test would take them: every 8-bit
// (Cb, Cr) pair in a row against every luma code, 4:4:4 and in pairs; each
// set's flags against the scalar reference's, word for word.
TEST(GamutStage, EveryRowKernelFlagsThePixelsTheScalarOneDoes) {
  const GamutRowKernels sets[] = {GamutRowsScalar(), GamutRowsSse2(), GamutRowsAvx2(),
                                  GamutRowsAvx512()};
  constexpr size_t kPairs = 256 * 256;
  std::vector<uint8_t> cb(kPairs);
  std::vector<uint8_t> cr(kPairs);
  for (size_t i = 0; i < kPairs; ++i) {
    cb[i] = static_cast<uint8_t>(i >> 8);
    cr[i] = static_cast<uint8_t>(i & 0xFF);
  }
  std::vector<float> amplitude(kPairs), red(kPairs), blue(kPairs);
  std::vector<float> setAmplitude(kPairs), setRed(kPairs), setBlue(kPairs);
  std::vector<uint8_t> luma(kPairs);
  std::vector<uint64_t> expected(kPairs / 64), flags(kPairs / 64);
  const PlanarPicture shape = Describe(1, 1, 8, 0, 0);
  for (YCbCrMatrix matrix : kMatrices) {
    for (const Target& target : Targets(matrix)) {
      const GamutRule rule = GamutRuleFor(shape, target.limits);
      sets[0].chroma8(rule.chroma, cb.data(), cr.data(), kPairs, amplitude.data(), red.data(),
                      blue.data());
      for (size_t s = 1; s < std::size(sets); ++s) {
        if (!ProcessorSupports(kInstructionSets[s])) continue;
        sets[s].chroma8(rule.chroma, cb.data(), cr.data(), kPairs, setAmplitude.data(),
                        setRed.data(), setBlue.data());
        EXPECT_EQ(setAmplitude, amplitude);
        EXPECT_EQ(setRed, red);
        EXPECT_EQ(setBlue, blue);
      }
      for (bool pairs : {false, true}) {
        for (int code = 0; code < 256; ++code) {
          std::fill(luma.begin(), luma.end(), static_cast<uint8_t>(code));
          const GamutRowOf<uint8_t> row{
              luma.data(), amplitude.data(), red.data(), blue.data(), pairs ? kPairs / 2 : kPairs,
              pairs};
          sets[0].flag8(rule.measure, row, expected.data());
          for (size_t s = 1; s < std::size(sets); ++s) {
            if (!ProcessorSupports(kInstructionSets[s])) continue;
            sets[s].flag8(rule.measure, row, flags.data());
            ASSERT_EQ(flags, expected) << target.name << " " << MatrixName(matrix) << " Y' " << code
                                       << " " << InstructionSetName(kInstructionSets[s]);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vltool
