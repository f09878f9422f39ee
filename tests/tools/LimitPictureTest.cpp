// Limiting pictures in their own format through the built module: the shared
// chroma rule against the same pixels limited at full chroma resolution, the
// stream's own luma, every depth, RGB, mono and alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "convert/SampleCodec.h"
#include "limiter/SignalMeasures.h"
#include "tests/tools/LegalityTally.h"
#include "isa/InstructionSet.h"
#include "tests/tools/PictureTestSupport.h"
#include "tools/planar/BandKernels.h"
#include "tools/planar/BandState.h"
#include "tools/planar/ChromaChoice.h"
#include "tools/planar/SampleTables.h"
#include "tools/cli/ParameterAssignments.h"
#include "tools/cli/QualityControl.h"
#include "tools/effect/EffectSession.h"
#include "tools/planar/PlanarLimiter.h"
#include "tools/frame/ToolError.h"

namespace vltool {
namespace {

class LimitPictureTest : public ::testing::Test {
 protected:
  void Set(const std::vector<std::string>& assignments) {
    const std::vector<SettableParameter> parameters = SettableParameters(session_.definitions());
    for (const std::string& text : assignments) {
      const ParameterAssignment a = ParseAssignment(text, parameters);
      ApplyAssignment(a, session_.parameter(a.index));
    }
    session_.UpdateParameterUi();
  }

  PlanarPicture Limit(const PlanarPicture& in) {
    PlanarPicture out;
    LimitPicture(session_, in, out, scratch_);
    return out;
  }

  EffectSession session_{VL_MODULE_PATH};
  LimitScratch scratch_;  // reused across pictures of different kinds on purpose
};

// Some of the chroma groups legal (modest chroma, mid luma) so the limiter
// leaves them alone, the others anything the samples can hold.
PlanarPicture MixedPicture(int32_t width, int32_t height, int depth, int shiftX, int shiftY,
                           uint32_t seed, int legalPercent = 50) {
  PlanarPicture p = Describe(SampleFamily::kYCbCr, width, height, depth, shiftX, shiftY);
  std::mt19937 random(seed);
  const int unit = 1 << (depth - 8);
  const int maximum = (1 << depth) - 1;
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<bool> legal(p.planeSamples(1));
  for (int32_t cy = 0; cy < p.planeHeight(1); ++cy) {
    for (int32_t cx = 0; cx < p.planeWidth(1); ++cx) {
      const size_t i = static_cast<size_t>(cy) * p.planeWidth(1) + cx;
      legal[i] = uniform(0, 99) < legalPercent;
      for (int plane : {1, 2}) {
        p.at(plane, cx, cy) = static_cast<uint16_t>(
            legal[i] ? 128 * unit + uniform(-20 * unit, 20 * unit) : uniform(0, maximum));
      }
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool groupLegal =
          legal[static_cast<size_t>(y >> shiftY) * p.planeWidth(1) + (x >> shiftX)];
      p.at(0, x, y) =
          static_cast<uint16_t>(groupLegal ? uniform(46 * unit, 205 * unit) : uniform(0, maximum));
    }
  }
  return p;
}

// The same pixels at full chroma resolution: each with its covering chroma.
PlanarPicture FullChroma(const PlanarPicture& p) {
  PlanarPicture full = Describe(p.family, p.width, p.height, p.bitDepth, 0, 0);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      full.at(0, x, y) = p.at(0, x, y);
      for (int plane : {1, 2}) {
        full.at(plane, x, y) = p.at(plane, x >> p.chromaShiftX, y >> p.chromaShiftY);
      }
    }
  }
  return full;
}

float ChromaMagnitude(const PlanarPicture& p, int32_t x, int32_t y) {
  const float neutral = static_cast<float>(1 << (p.bitDepth - 1));
  const float v = (p.at(2, x, y) - neutral) * kCompositeV;
  const float u = (p.at(1, x, y) - neutral) * kCompositeU;
  return v * v + u * u;
}

LegalityTally Measure(const PlanarPicture& p, const LimitWindows& windows) {
  std::vector<WorkingPixel> pixels;
  PictureToWorkingPixels(p, pixels);
  LegalityTally tally;
  tally.Add(pixels.data(), pixels.size(), windows);
  return tally;
}

// Windows widened by half a code of luma and of chroma (the peaks of a
// rounded pixel land that far beside the limit), for the "inside" checks.
LimitWindows WidenedByRounding(LimitWindows w, int depth) {
  const float codes = static_cast<float>(1 << (depth - 8));
  const float luma = 50.0f / (219.0f * codes);
  const float chroma = 50.0f / (224.0f * codes) * (kCompositeV + kCompositeU);
  const float slack = luma + chroma;
  w.luma = {w.luma.minimum - luma, w.luma.maximum + luma};
  w.chroma = {w.chroma.minimum - slack, w.chroma.maximum + slack};
  return w;
}

struct SubsamplingCase {
  int depth;
  int shiftX;
  int shiftY;
  int32_t width;
  int32_t height;
  int legalPercent = 50;  // mostly legal rows take the pixel-by-pixel way back
};

std::string CaseName(const SubsamplingCase& c) {
  return std::to_string(c.depth) + " bits, shifts " + std::to_string(c.shiftX) + "," +
         std::to_string(c.shiftY) + ", " + std::to_string(c.width) + "x" + std::to_string(c.height);
}

PlanarPicture MixedPicture(const SubsamplingCase& c, uint32_t seed) {
  return MixedPicture(c.width, c.height, c.depth, c.shiftX, c.shiftY, seed, c.legalPercent);
}

TEST_F(LimitPictureTest, SharedChromaTakesTheGroupsSmallestResultAndKeepsPeaksInside) {
  // Odd sizes leave partial groups at the right and bottom edges.
  const SubsamplingCase cases[] = {{8, 1, 1, 37, 23},     {10, 1, 1, 36, 22},   {16, 1, 1, 35, 21},
                                   {8, 1, 0, 33, 9},      {12, 1, 0, 31, 8},    {8, 2, 0, 39, 7},
                                   {10, 2, 0, 42, 5},     {8, 0, 1, 17, 15},    {9, 0, 0, 13, 11},
                                   {8, 1, 1, 61, 41, 96}, {10, 1, 0, 63, 9, 96}};
  // Smart Limit moves luma and chroma together, by hue.
  for (const bool smart : {false, true}) {
    SCOPED_TRACE(smart ? "Smart Limit" : "Chroma and Luma");
    if (smart) {
      Set({"Reduction Axis=Smart Limit", "Reduction Method=Compress All", "Signal Min=-20",
           "Signal Max=120"});
    } else {
      Set({"Reduction Axis=Chroma and Luma", "Reduction Method=Compress All", "Luma Min=0",
           "Luma Max=100", "Chroma Min=-20", "Chroma Max=120"});
    }
    const LimitWindows windows = WindowsOf(session_);
    uint32_t seed = 1;
    for (const SubsamplingCase& c : cases) {
      SCOPED_TRACE(CaseName(c));
      const PlanarPicture in = MixedPicture(c, seed++);
      const PlanarPicture full = FullChroma(in);
      const PlanarPicture reference = Limit(full);
      const PlanarPicture out = Limit(in);
      ASSERT_EQ(out.planes[1].size(), in.planes[1].size());
      ASSERT_EQ(out.planes[0], reference.planes[0]);  // luma: each pixel its own result

      int untouchedGroups = 0;
      for (int32_t cy = 0; cy < in.planeHeight(1); ++cy) {
        for (int32_t cx = 0; cx < in.planeWidth(1); ++cx) {
          bool anyChanged = false;
          bool isOneOfTheResults = false;
          float smallest = 1e30f;
          for (int32_t y = cy << c.shiftY; y < std::min(c.height, (cy + 1) << c.shiftY); ++y) {
            for (int32_t x = cx << c.shiftX; x < std::min(c.width, (cx + 1) << c.shiftX); ++x) {
              anyChanged = anyChanged || reference.at(0, x, y) != full.at(0, x, y) ||
                           reference.at(1, x, y) != full.at(1, x, y) ||
                           reference.at(2, x, y) != full.at(2, x, y);
              smallest = std::min(smallest, ChromaMagnitude(reference, x, y));
              isOneOfTheResults =
                  isOneOfTheResults || (reference.at(1, x, y) == out.at(1, cx, cy) &&
                                        reference.at(2, x, y) == out.at(2, cx, cy));
            }
          }
          ASSERT_TRUE(isOneOfTheResults) << "group " << cx << "," << cy;
          ASSERT_EQ(ChromaMagnitude(out, cx, cy), smallest) << "group " << cx << "," << cy;
          if (!anyChanged) {
            ++untouchedGroups;
            ASSERT_EQ(out.at(1, cx, cy), in.at(1, cx, cy));
            ASSERT_EQ(out.at(2, cx, cy), in.at(2, cx, cy));
          }
        }
      }
      EXPECT_GT(untouchedGroups, 0);

      // Measured as written, each luma sample with its covering chroma sample.
      const LegalityTally before = Measure(in, windows);
      const LimitWindows widened = WidenedByRounding(windows, c.depth);
      const LegalityTally written = Measure(out, widened);
      const LegalityTally asIn444 = Measure(reference, widened);
      if (smart) {
        // Where chroma alone cannot bring a peak in, Smart Limit leaves it out,
        // at 4:4:4 as here; the shared chroma adds no pixel outside.
        EXPECT_GT(before.outsideSignal, before.pixels * (100 - c.legalPercent) / 400);
        EXPECT_LE(written.outsideSignal, asIn444.outsideSignal);
        EXPECT_LE(Measure(out, windows).outsideSignal, Measure(reference, windows).outsideSignal);
      } else {
        EXPECT_GT(before.outsideChroma, before.pixels * (100 - c.legalPercent) / 400);
        EXPECT_GT(before.outsideLuma, before.pixels * (100 - c.legalPercent) / 1000);
        EXPECT_EQ(written.outsideLuma, 0u);
        EXPECT_EQ(written.outsideChroma, 0u);
        EXPECT_EQ(written.outsideLuma, asIn444.outsideLuma);
        EXPECT_EQ(written.outsideChroma, asIn444.outsideChroma);
        // No pixel is outside the exact windows as written unless it is so in 4:4:4.
        EXPECT_LE(Measure(out, windows).outsideChroma, Measure(reference, windows).outsideChroma);
      }
    }
  }
}

// The picture's samples packed plane after plane as a stream's frame holds
// them: a byte each at 8 bits, two above.
std::vector<unsigned char> PackedPlanes(const PlanarPicture& p, PictureBytes& view) {
  const size_t bytes = p.bitDepth > 8 ? 2 : 1;
  std::vector<unsigned char> packed;
  view = {};
  view.shape = p;
  view.sampleBytes = static_cast<int>(bytes);
  std::array<size_t, 4> offsets{};
  for (int plane = 0; plane < 4; ++plane) {
    offsets[plane] = packed.size();
    for (const uint16_t sample : p.planes[plane]) {
      packed.push_back(static_cast<unsigned char>(sample & 0xFF));
      if (bytes == 2) {
        packed.push_back(static_cast<unsigned char>(sample >> 8));
      }
    }
  }
  for (int plane = 0; plane < 4; ++plane) {
    if (p.hasPlane(plane)) {
      view.planes[plane] = packed.data() + offsets[plane];
      view.rowBytes[plane] = static_cast<size_t>(p.planeWidth(plane)) * bytes;
    }
  }
  return packed;
}

PlanarPicture Unpacked(const PlanarPicture& shape, const std::vector<unsigned char>& packed) {
  PlanarPicture p = shape;
  const size_t bytes = p.bitDepth > 8 ? 2 : 1;
  size_t at = 0;
  for (std::vector<uint16_t>& plane : p.planes) {
    for (uint16_t& sample : plane) {
      sample = static_cast<uint16_t>(packed[at] | (bytes == 2 ? packed[at + 1] << 8 : 0));
      at += bytes;
    }
  }
  return p;
}

// Flat blocks of one colour, legal or not, as in graphics and bars: whole
// rows of groups whose pixels all come back alike; a few pixels stray.
PlanarPicture FlatBlocks(int32_t width, int32_t height, int shiftX, int shiftY, uint32_t seed) {
  PlanarPicture p = Describe(SampleFamily::kYCbCr, width, height, 8, shiftX, shiftY);
  std::mt19937 random(seed);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  constexpr int32_t kBlock = 32;
  const int32_t blocksX = (width + kBlock - 1) / kBlock;
  std::vector<std::array<uint16_t, 3>> colours(static_cast<size_t>(blocksX) * (height / 4 + 1));
  for (auto& colour : colours) {
    colour = {static_cast<uint16_t>(uniform(0, 255)), static_cast<uint16_t>(uniform(0, 255)),
              static_cast<uint16_t>(uniform(0, 255))};
  }
  auto colourAt = [&](int32_t x, int32_t y) {
    return colours[static_cast<size_t>(y / 4) * blocksX + x / kBlock];
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      p.at(0, x, y) =
          uniform(0, 99) == 0 ? static_cast<uint16_t>(uniform(0, 255)) : colourAt(x, y)[0];
    }
  }
  for (int32_t cy = 0; cy < p.planeHeight(1); ++cy) {
    for (int32_t cx = 0; cx < p.planeWidth(1); ++cx) {
      for (int plane : {1, 2}) {
        p.at(plane, cx, cy) = colourAt(cx << shiftX, cy << shiftY)[static_cast<size_t>(plane)];
      }
    }
  }
  return p;
}

TEST_F(LimitPictureTest, BandsOfRowsGiveWhatTheWholeFrameInOneCommandGives) {
  // Illegal 4:2:0 and 4:2:2 (and 4:1:1, 4:4:0) pictures, odd sizes leaving
  // partial groups and a short last band; the widest is cut into bands by
  // the automatic size too.
  const SubsamplingCase cases[] = {
      {8, 1, 1, 37, 23},  {10, 1, 0, 33, 19}, {8, 1, 0, 31, 9},        {12, 1, 1, 35, 21},
      {8, 2, 0, 39, 7},   {8, 0, 1, 17, 15},  {8, 1, 1, 1920, 75, 40}, {10, 1, 0, 1280, 41, 40},
      {10, 2, 2, 29, 22}, {14, 2, 1, 27, 13}};
  Set({"Reduction Axis=Smart Limit", "Reduction Method=Compress All", "Signal Min=-20",
       "Signal Max=120"});
  uint32_t seed = 11;
  std::vector<std::pair<std::string, PlanarPicture>> pictures;
  for (const SubsamplingCase& c : cases) {
    pictures.emplace_back(CaseName(c), MixedPicture(c, seed++));
  }
  pictures.emplace_back("flat blocks 4:2:0", FlatBlocks(1920, 43, 1, 1, seed++));
  pictures.emplace_back("flat blocks 4:2:2", FlatBlocks(1001, 21, 1, 0, seed++));
  pictures.emplace_back("flat blocks 4:4:4", FlatBlocks(203, 17, 0, 0, seed++));
  // Each picture's samples are copied into `out` band by band: one `out`
  // reused from picture to picture keeps nothing of the one before.
  PlanarPicture reused;
  for (const auto& [name, in] : pictures) {
    SCOPED_TRACE(name);
    const SubsamplingCase c{in.bitDepth, in.chromaShiftX, in.chromaShiftY, in.width, in.height};
    LimitScratch whole;  // one command, every sample back the general way
    whole.bandRows = c.height;
    whole.quickBytes = false;
    PlanarPicture reference;
    const uint64_t changed = LimitPicture(session_, in, reference, whole);
    ASSERT_EQ(whole.bandInput().height, c.height);  // one command for the whole frame
    ASSERT_EQ(changed, CountChangedPicturePixels(in, reference));
    ASSERT_GT(changed, 0u);
    for (const int32_t rows : {0, 1, 2, 5, 8}) {
      SCOPED_TRACE("bands of " + std::to_string(rows) + " rows");
      LimitScratch banded;
      banded.bandRows = rows;
      PlanarPicture out;
      EXPECT_EQ(LimitPicture(session_, in, out, banded), changed);
      if ((rows != 0 && rows < c.height) || c.width >= 1280) {
        EXPECT_LT(banded.bandInput().height, c.height);
      }
      for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(out.planes[p], reference.planes[p]) << "plane " << p;
      }
      EXPECT_EQ(LimitPicture(session_, in, reused, banded), changed);
      EXPECT_EQ(reused.planes, reference.planes);
      // In place, on the samples as a stream's frame holds them.
      PictureBytes view;
      std::vector<unsigned char> packed = PackedPlanes(in, view);
      EXPECT_EQ(LimitPictureInPlace(session_, view, banded), changed);
      const PlanarPicture inPlace = Unpacked(in, packed);
      for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(inPlace.planes[p], reference.planes[p]) << "plane " << p;
      }
    }
  }
  // Samples with stray bits above the 8 send their bands the general way.
  PlanarPicture stray = FlatBlocks(640, 24, 1, 1, seed++);
  for (int32_t y = 0; y < 8; ++y) {  // a legal patch the module leaves alone
    for (int32_t x = 96; x < 112; ++x) {
      stray.at(0, x, y) = 100;
      stray.at(1, x / 2, y / 2) = 128;
      stray.at(2, x / 2, y / 2) = 128;
    }
  }
  stray.at(0, 100, 5) = 0x164;  // 100 with a stray bit
  stray.at(2, 52, 1) = 0x180;
  stray.at(0, 3, 9) = 0x1F3;
  LimitScratch whole;
  whole.bandRows = stray.height;
  whole.quickBytes = false;
  PlanarPicture reference;
  const uint64_t changed = LimitPicture(session_, stray, reference, whole);
  LimitScratch banded;
  banded.bandRows = 4;
  PlanarPicture out;
  EXPECT_EQ(LimitPicture(session_, stray, out, banded), changed);
  EXPECT_EQ(out.planes, reference.planes);
  EXPECT_EQ(out.at(0, 100, 5), 0x164);  // left alone: kept as it came
  EXPECT_EQ(out.at(2, 52, 1), 0x180);
  // The module's frame holds each sample's low byte, chroma from the covering sample.
  ASSERT_EQ(whole.bandInput().format, static_cast<uint32_t>(kPixelFormatVuya8));
  for (int32_t y = 0; y < stray.height; ++y) {
    for (int32_t x = 0; x < stray.width; ++x) {
      const unsigned char* pixel =
          whole.bandInput().pixels.data() + 4 * (static_cast<size_t>(y) * stray.width + x);
      ASSERT_EQ(pixel[0], stray.at(2, x / 2, y / 2) & 0xFF) << x << "," << y;
      ASSERT_EQ(pixel[1], stray.at(1, x / 2, y / 2) & 0xFF) << x << "," << y;
      ASSERT_EQ(pixel[2], stray.at(0, x, y) & 0xFF) << x << "," << y;
      ASSERT_EQ(pixel[3], 255);
    }
  }

  // The split view's line lies at a share of the frame's height: one command.
  Set({"Show Split View=on", "Split View Percent=40"});
  const PlanarPicture in = MixedPicture(64, 30, 8, 1, 1, seed);
  LimitPicture(session_, in, out, banded);
  EXPECT_EQ(banded.bandInput().height, 30);
}

// Every instruction set's band kernels give the scalar ones' bytes: 8-bit
// samples in one byte and in two, 16-bit and float frames of every depth and
// sampling, RGB, mono and alpha, odd widths and heights, flat and mixed.
TEST_F(LimitPictureTest, EveryInstructionSetGivesTheScalarKernelsBytes) {
  Set({"Reduction Axis=Smart Limit", "Reduction Method=Compress All", "Signal Min=-20",
       "Signal Max=120"});
  std::vector<PlanarPicture> pictures{FlatBlocks(1001, 21, 1, 0, 7), FlatBlocks(203, 17, 0, 0, 8),
                                      FlatBlocks(333, 13, 1, 1, 9)};
  const SubsamplingCase cases[] = {{8, 1, 1, 77, 23}, {10, 1, 1, 65, 9},     {8, 2, 0, 39, 7},
                                   {8, 0, 0, 45, 5},  {9, 0, 0, 29, 5},      {12, 2, 0, 43, 5},
                                   {13, 1, 1, 39, 7}, {15, 0, 1, 21, 6},     {16, 0, 0, 37, 5},
                                   {16, 1, 0, 45, 7}, {16, 2, 0, 41, 3},     {16, 1, 1, 33, 5},
                                   {11, 2, 0, 51, 4}, {10, 0, 0, 53, 9, 97}, {16, 0, 0, 61, 5, 97},
                                   {8, 2, 2, 101, 10}};
  for (const SubsamplingCase& c : cases) {
    pictures.push_back(MixedPicture(c, 11));
  }
  // RGB, mono and alpha at 8, 10 and 16 bits: random samples over the depth.
  std::mt19937 random(13);
  for (const int depth : {8, 10, 16}) {
    for (const auto& [family, chroma, alpha] :
         {std::tuple{SampleFamily::kRgb, true, false}, std::tuple{SampleFamily::kRgb, true, true},
          std::tuple{SampleFamily::kYCbCr, false, false},
          std::tuple{SampleFamily::kYCbCr, true, true}}) {
      PlanarPicture p = Describe(family, 27 + depth, 5, depth, 0, 0, chroma, alpha);
      for (std::vector<uint16_t>& plane : p.planes) {
        for (uint16_t& sample : plane) {
          sample = static_cast<uint16_t>(random() % (1u << depth));
        }
      }
      pictures.push_back(p);
    }
  }
  for (const PlanarPicture& in : pictures) {
    SCOPED_TRACE(CaseName({in.bitDepth, in.chromaShiftX, in.chromaShiftY, in.width, in.height}));
    LimitScratch scalar;
    scalar.instructionSet = InstructionSet::kScalar;
    PlanarPicture reference;
    const uint64_t changed = LimitPicture(session_, in, reference, scalar);
    PictureBytes view;
    std::vector<unsigned char> packed = PackedPlanes(in, view);
    const uint64_t changedInPlace = LimitPictureInPlace(session_, view, scalar);
    for (const InstructionSet set : kInstructionSets) {
      if (!ProcessorSupports(set)) {
        continue;
      }
      for (const bool quick : {true, false}) {  // 8-bit: the quick way and the general way
        SCOPED_TRACE(std::string(InstructionSetName(set)) + (quick ? "" : ", general way"));
        LimitScratch scratch;
        scratch.instructionSet = set;
        scratch.quickBytes = quick;
        PlanarPicture out;
        EXPECT_EQ(LimitPicture(session_, in, out, scratch), changed);
        EXPECT_EQ(out.planes, reference.planes);
        PictureBytes setView;
        std::vector<unsigned char> setPacked = PackedPlanes(in, setView);
        EXPECT_EQ(LimitPictureInPlace(session_, setView, scratch), changedInPlace);
        EXPECT_EQ(setPacked, packed);
      }
    }
  }
}

// Whatever floats a render hands back (NaN, infinities, values far outside
// the range, halves of a code), every set rounds them to the reference's
// samples, on rows of every length the lanes leave a tail of.
TEST(FrameKernels, EverySetDecodesAnyFloatAsTheReference) {
  const float special[] = {std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, 1e30f,
                           -1e30f,        3e38f,          -0.0f,    0.0f,      1.0f,
                           -0.5f,         0.5f,           2.0f,     1e-40f};
  std::mt19937 random(17);
  constexpr size_t kWidest = 70;
  std::vector<float> pixels(4 * kWidest);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = i % 3 == 0 ? special[random() % std::size(special)]
                           : std::uniform_real_distribution<float>(-0.7f, 1.7f)(random);
  }
  for (const int depth : {9, 10, 12, 15}) {
    for (const SampleFamily family : {SampleFamily::kYCbCr, SampleFamily::kRgb}) {
      PictureShape shape;
      shape.family = family;
      shape.bitDepth = depth;
      const detail::FloatCodes codes = detail::FloatCodesOf(shape);
      const int rgb = family == SampleFamily::kRgb ? 1 : 0;
      // Tails of every length the widest set leaves (32 pixels a step).
      for (const int32_t width : {1, 7, 8, 9, 31, 33, 37, 63, 70}) {
        const auto* in = reinterpret_cast<const unsigned char*>(pixels.data());
        std::vector<uint16_t> expected(3 * kWidest);
        detail::BandKernelsFor(InstructionSet::kScalar)
            .frames.decodeFloatRow[rgb](in, width, codes, expected.data(),
                                        expected.data() + kWidest, expected.data() + 2 * kWidest);
        for (const InstructionSet set : kInstructionSets) {
          if (!ProcessorSupports(set)) {
            continue;
          }
          std::vector<uint16_t> got(3 * kWidest);
          detail::BandKernelsFor(set).frames.decodeFloatRow[rgb](
              in, width, codes, got.data(), got.data() + kWidest, got.data() + 2 * kWidest);
          EXPECT_EQ(got, expected) << InstructionSetName(set) << ", " << depth << " bits, width "
                                   << width << (rgb != 0 ? ", RGB" : "");
        }
      }
    }
  }
}

// A float pixel changed in any one of its four components, by a single bit
// (-0 against +0, one NaN against another) or not at all (the same NaN), is
// marked on every set as the reference marks it, at every tail length.
TEST(FrameKernels, EverySetMarksTheChangedFloatPixelsAsTheReference) {
  constexpr size_t kWidest = 140;
  std::mt19937 random(29);
  std::vector<float> before(4 * kWidest);
  for (float& f : before) {
    f = std::uniform_real_distribution<float>(-0.2f, 1.2f)(random);
  }
  for (const int density : {0, 3, 50, 100}) {
    std::vector<float> after = before;
    for (size_t x = 0; x < kWidest; ++x) {
      if (static_cast<int>(random() % 100) >= density) {
        continue;
      }
      float& f = after[4 * x + random() % 4];
      switch (random() % 4) {
        case 0:
          f = std::nextafter(f, 2.0f);
          break;
        case 1:
          f = f == 0.0f ? -f : -0.0f;
          break;
        case 2:
          f = std::nanf("1");
          break;
        default:
          f = f + 0.25f;
          break;
      }
    }
    // A NaN on both sides, the same bits: not a change.
    before[4 * 5 + 1] = after[4 * 5 + 1] = std::nanf("2");
    const auto* b = reinterpret_cast<const unsigned char*>(before.data());
    const auto* a = reinterpret_cast<const unsigned char*>(after.data());
    for (const int32_t width : {1, 15, 16, 17, 63, 64, 65, 127, 140}) {
      std::vector<uint8_t> expected(kWidest);
      const int32_t expectedCount = detail::BandKernelsFor(InstructionSet::kScalar)
                                        .markChangedFloatPixels(b, a, width, expected.data());
      for (const InstructionSet set : kInstructionSets) {
        if (!ProcessorSupports(set)) {
          continue;
        }
        std::vector<uint8_t> got(kWidest);
        EXPECT_EQ(detail::BandKernelsFor(set).markChangedFloatPixels(b, a, width, got.data()),
                  expectedCount)
            << InstructionSetName(set) << ", width " << width << ", " << density << " %";
        EXPECT_EQ(got, expected) << InstructionSetName(set) << ", width " << width << ", "
                                 << density << " %";
      }
    }
  }
}

// 8-bit (4-byte) and 16-bit (8-byte) pixels with one bit flipped in any of
// their bytes, or none, are marked on every set as the reference marks
// them, at every tail length.
TEST(FrameKernels, EverySetMarksTheChangedIntegerPixelsAsTheReference) {
  constexpr size_t kWidest = 140;
  std::mt19937 random(37);
  for (const size_t pixelBytes : {size_t{4}, size_t{8}}) {
    std::vector<unsigned char> before(pixelBytes * kWidest);
    for (unsigned char& byte : before) {
      byte = static_cast<unsigned char>(random());
    }
    for (const int density : {0, 3, 50, 100}) {
      std::vector<unsigned char> after = before;
      for (size_t x = 0; x < kWidest; ++x) {
        if (static_cast<int>(random() % 100) < density) {
          after[pixelBytes * x + random() % pixelBytes] ^=
              static_cast<unsigned char>(1u << (random() % 8));
        }
      }
      auto mark = [&](InstructionSet set, int32_t width, std::vector<uint8_t>& changed) {
        const detail::FrameKernels& frames = detail::BandKernelsFor(set).frames;
        return (pixelBytes == 4 ? frames.markChanged8BitPixels : frames.markChanged16BitPixels)(
            before.data(), after.data(), width, changed.data());
      };
      for (const int32_t width : {1, 15, 16, 17, 63, 64, 65, 127, 140}) {
        std::vector<uint8_t> expected(kWidest);
        const int32_t expectedCount = mark(InstructionSet::kScalar, width, expected);
        for (const InstructionSet set : kInstructionSets) {
          if (!ProcessorSupports(set)) {
            continue;
          }
          std::vector<uint8_t> got(kWidest);
          EXPECT_EQ(mark(set, width, got), expectedCount)
              << InstructionSetName(set) << ", " << pixelBytes << "-byte pixels, width " << width;
          EXPECT_EQ(got, expected) << InstructionSetName(set) << ", " << pixelBytes
                                   << "-byte pixels, width " << width << ", " << density << " %";
        }
      }
    }
  }
}

// Rows of 16-bit samples, stray high bits included, fill float pixels on
// every set as the reference's table lookups do: Y'CbCr with chroma of every
// width (4:4:4, 4:2:2, 4:1:1) and RGB, depths 9 to 16, every tail length.
TEST(FrameKernels, EverySetFillsFloatPixelsAsTheReference) {
  constexpr size_t kWidest = 75;
  std::mt19937 random(31);
  std::array<std::vector<uint16_t>, 3> rows;
  for (std::vector<uint16_t>& row : rows) {
    row.resize(kWidest);
    for (uint16_t& sample : row) {
      sample = static_cast<uint16_t>(random());
    }
  }
  const std::array<const unsigned char*, 3> row{
      reinterpret_cast<const unsigned char*>(rows[0].data()),
      reinterpret_cast<const unsigned char*>(rows[1].data()),
      reinterpret_cast<const unsigned char*>(rows[2].data())};
  for (const int depth : {9, 10, 12, 14, 16}) {
    for (const SampleFamily family : {SampleFamily::kYCbCr, SampleFamily::kRgb}) {
      PictureShape shape;
      shape.family = family;
      shape.bitDepth = depth;
      detail::SampleTables tables;
      detail::TablesFor(shape, tables);
      const detail::FloatCodes codes = detail::FloatCodesOf(shape);
      const bool rgb = family == SampleFamily::kRgb;
      const float* first = rgb ? tables.luma.data() : tables.chroma.data();
      for (const int shift : rgb ? std::vector<int>{0} : std::vector<int>{0, 1, 2}) {
        const std::array<int, 3> shiftX{shift, shift, 0};
        for (const int32_t width : {1, 3, 5, 15, 16, 17, 31, 33, 75}) {
          auto fill = [&](InstructionSet set) {
            std::vector<float> out(4 * kWidest);
            detail::BandKernelsFor(set).frames.encodeFloatRow[rgb ? 1 : 0](
                row, shiftX, width, first, tables.luma.data(), codes,
                reinterpret_cast<unsigned char*>(out.data()));
            std::vector<uint32_t> bits(out.size());
            std::memcpy(bits.data(), out.data(), out.size() * sizeof(float));
            return bits;
          };
          const std::vector<uint32_t> expected = fill(InstructionSet::kScalar);
          for (const InstructionSet set : kInstructionSets) {
            if (ProcessorSupports(set)) {
              EXPECT_EQ(fill(set), expected)
                  << InstructionSetName(set) << ", " << depth << " bits, shift " << shift
                  << ", width " << width << (rgb ? ", RGB" : "");
            }
          }
        }
      }
    }
  }
}

// The shared-chroma rule on every set against the reference, on candidates
// drawn from a few values around neutral (so that amplitudes tie and Cr,
// then Cb, decide), rows of groups some of whose pixels changed, some none,
// for each subsampling and for one- and two-byte samples.
TEST(SharedChromaKernels, EverySetChoosesAsTheReference) {
  std::mt19937 random(23);
  for (const size_t sampleBytes : {size_t{1}, size_t{2}}) {
    // One-byte samples hold 8-bit pictures, whose candidates are bytes too.
    const uint16_t neutral = sampleBytes == 1 ? 128 : 512;
    const uint16_t top = sampleBytes == 1 ? 255 : 1023;
    const uint16_t values[] = {neutral,
                               static_cast<uint16_t>(neutral + 3),
                               static_cast<uint16_t>(neutral - 3),
                               static_cast<uint16_t>(neutral + 4),
                               static_cast<uint16_t>(neutral - 4),
                               0,
                               top};
    auto draw = [&] { return values[random() % std::size(values)]; };
    struct Run {
      std::vector<uint32_t> magnitude, pair;
      std::vector<uint8_t> changedPixel, keptPixel, moved;
      std::vector<unsigned char> cr, cb;
      uint64_t counted = 0;
    };
    for (const int shiftX : {0, 1, 2}) {
      // Tails of every kind the widest set leaves (32 pixels, 16 chroma samples a step).
      for (const int32_t width : {1, 7, 8, 9, 16, 33, 37, 64, 65, 100}) {
        for (const int density : {0, 10, 50, 100}) {
          const int32_t chromaWidth = (width + (1 << shiftX) - 1) >> shiftX;
          const int32_t rows = 1 + static_cast<int32_t>(random() % 4);
          std::vector<uint8_t> changed(static_cast<size_t>(rows * width));
          std::vector<uint16_t> cr(changed.size());
          std::vector<uint16_t> cb(changed.size());
          for (size_t i = 0; i < changed.size(); ++i) {
            changed[i] = static_cast<int>(random() % 100) < density ? 1 : 0;
            cr[i] = draw();
            cb[i] = draw();
          }
          std::vector<uint8_t> lumaMoved(changed.size());
          for (uint8_t& m : lumaMoved) m = random() % 3 == 0 ? 1 : 0;
          std::vector<uint16_t> plane(2 * static_cast<size_t>(chromaWidth));
          for (uint16_t& sample : plane) sample = draw();
          {
            auto runOn = [&](InstructionSet set) {
              const detail::BandKernels& kernels = detail::BandKernelsFor(set);
              const auto n = static_cast<size_t>(chromaWidth);
              Run r{std::vector<uint32_t>(n, ~0u),
                    std::vector<uint32_t>(n, ~0u),
                    std::vector<uint8_t>(n),
                    std::vector<uint8_t>(n),
                    std::vector<uint8_t>(n),
                    {},
                    {},
                    0};
              for (size_t i = 0; i < n; ++i) r.keptPixel[i] = i % 5 == 0 ? 1 : 0;
              for (int k = 0; k < 2; ++k) {
                std::vector<unsigned char>& to = k == 0 ? r.cr : r.cb;
                for (size_t i = 0; i < n; ++i) {
                  const uint16_t sample = plane[static_cast<size_t>(k) * n + i];
                  to.push_back(static_cast<unsigned char>(sample & 0xFF));
                  if (sampleBytes == 2) to.push_back(static_cast<unsigned char>(sample >> 8));
                }
              }
              const detail::ChoiceRowView view{r.magnitude.data(), r.pair.data(),
                                               r.changedPixel.data(), r.keptPixel.data()};
              for (int32_t y = 0; y < rows; ++y) {
                const auto at = static_cast<size_t>(y * width);
                kernels.chroma.offerRow(changed.data() + at, cr.data() + at, cb.data() + at, width,
                                        shiftX, neutral, view);
              }
              const detail::ByteKernels& bytes = sampleBytes == 1 ? kernels.narrow : kernels.wide;
              bytes.takeChoices(view, chromaWidth, neutral, r.cr.data(), r.cb.data(),
                                r.moved.data());
              r.counted = kernels.chroma.countGroupPixels(lumaMoved.data(), rows, r.moved.data(),
                                                          width, shiftX);
              return r;
            };
            const Run expected = runOn(InstructionSet::kScalar);
            for (const InstructionSet set : kInstructionSets) {
              if (!ProcessorSupports(set)) continue;
              SCOPED_TRACE(std::string(InstructionSetName(set)) + ", shift " +
                           std::to_string(shiftX) + ", width " + std::to_string(width) + ", " +
                           std::to_string(density) + " % changed, " + std::to_string(sampleBytes) +
                           "-byte samples");
              const Run got = runOn(set);
              EXPECT_EQ(got.magnitude, expected.magnitude);
              EXPECT_EQ(got.pair, expected.pair);
              EXPECT_EQ(got.changedPixel, expected.changedPixel);
              EXPECT_EQ(got.keptPixel, expected.keptPixel);
              EXPECT_EQ(got.cr, expected.cr);
              EXPECT_EQ(got.cb, expected.cb);
              EXPECT_EQ(got.moved, expected.moved);
              EXPECT_EQ(got.counted, expected.counted);
            }
          }
        }
      }
    }
  }
}

// The 8-bit quick way's chroma choice on every set against the reference:
// groups of 4:2:0, 4:2:2, 4:1:1 and 4:1:0 (up to four rows, the last group of
// a picture perhaps shorter), whole blocks of groups that came back with one
// pair and blocks with a few or many pixels apart, pairs of equal amplitude
// (Cr, then Cb, decide), chroma samples that already hold the choice, and
// widths that leave every tail; samples in one byte and in two.
TEST(ChooseChromaKernels, EverySetChoosesAsTheReference) {
  const uint16_t* ranks = detail::ChromaRanks().data();
  // Around neutral: +-3 and +-4 in Cr or Cb give equal amplitudes.
  const uint8_t values[] = {128, 131, 125, 132, 124, 0, 255};
  std::mt19937 random(29);
  auto draw = [&] { return values[random() % std::size(values)]; };
  for (const size_t sampleBytes : {size_t{1}, size_t{2}}) {
    for (const auto& [shiftX, rows] : {std::pair{1, 2}, std::pair{1, 1}, std::pair{2, 1},
                                       std::pair{2, 4}, std::pair{1, 3}, std::pair{2, 2}}) {
      for (const int32_t width : {1, 15, 16, 17, 31, 32, 33, 63, 64, 97, 130}) {
        // % of pixels off their group's pair; -1: a group in ten has its
        // right half on another pair, the same in every row.
        for (const int apart : {0, 2, 30, 100, -1}) {
          const int32_t groups = (width + (1 << shiftX) - 1) >> shiftX;
          const auto rowCount = static_cast<size_t>(rows);
          std::vector<std::vector<unsigned char>> rendered(
              rowCount, std::vector<unsigned char>(4 * static_cast<size_t>(width)));
          std::vector<std::vector<uint8_t>> lumaMoved(
              static_cast<size_t>(rows), std::vector<uint8_t>(static_cast<size_t>(width)));
          std::vector<uint8_t> groupCr(static_cast<size_t>(groups));
          std::vector<uint8_t> groupCb(static_cast<size_t>(groups));
          for (int32_t g = 0; g < groups; ++g) {
            groupCr[static_cast<size_t>(g)] = draw();
            groupCb[static_cast<size_t>(g)] = draw();
          }
          std::vector<bool> split(static_cast<size_t>(groups));
          for (int32_t g = 0; g < groups; ++g) split[static_cast<size_t>(g)] = random() % 10 == 0;
          for (int32_t r = 0; r < rows; ++r) {
            for (int32_t x = 0; x < width; ++x) {
              unsigned char* pixel = rendered[static_cast<size_t>(r)].data() + 4 * x;
              const auto g = static_cast<size_t>(x >> shiftX);
              const bool rightHalf = ((x >> (shiftX - 1)) & 1) != 0;
              const bool off = apart < 0 ? split[g] && rightHalf
                                         : static_cast<int>(random() % 100) < apart;
              const auto other = apart < 0 ? static_cast<uint8_t>(groupCr[g] ^ 1) : draw();
              pixel[0] = off ? other : groupCr[g];
              pixel[1] = off ? draw() : groupCb[g];
              pixel[2] = static_cast<unsigned char>(random());
              pixel[3] = 255;
              lumaMoved[static_cast<size_t>(r)][static_cast<size_t>(x)] = random() % 3 == 0;
            }
          }
          // The samples before: the group's pair (kept) or another value;
          // whole blocks of eight kept samples now and then.
          std::vector<unsigned char> planes[2];
          const int ownPercent = std::array{50, 90, 100}[random() % 3];
          for (int k = 0; k < 2; ++k) {
            for (int32_t g = 0; g < groups; ++g) {
              const uint8_t own = (k == 0 ? groupCr : groupCb)[static_cast<size_t>(g)];
              planes[k].push_back(static_cast<int>(random() % 100) < ownPercent ? own : draw());
              if (sampleBytes == 2) planes[k].push_back(0);
            }
          }
          auto runOn = [&](InstructionSet set, std::vector<unsigned char> (&out)[2]) {
            out[0] = planes[0];
            out[1] = planes[1];
            detail::RenderedGroup group;
            for (int32_t r = 0; r < rows; ++r) {
              group.rendered[static_cast<size_t>(r)] = rendered[static_cast<size_t>(r)].data();
              group.lumaMoved[static_cast<size_t>(r)] = lumaMoved[static_cast<size_t>(r)].data();
            }
            group.rows = rows;
            group.width = width;
            group.shiftX = shiftX;
            group.cr = out[0].data();
            group.cb = out[1].data();
            const detail::BandKernels& kernels = detail::BandKernelsFor(set);
            const detail::ByteKernels& bytes = sampleBytes == 1 ? kernels.narrow : kernels.wide;
            return bytes.chooseChroma(group, ranks);
          };
          std::vector<unsigned char> expected[2];
          const uint64_t expectedCount = runOn(InstructionSet::kScalar, expected);
          for (const InstructionSet set : kInstructionSets) {
            if (!ProcessorSupports(set)) continue;
            SCOPED_TRACE(std::string(InstructionSetName(set)) + ", shift " +
                         std::to_string(shiftX) + ", " + std::to_string(rows) + " rows, width " +
                         std::to_string(width) + ", " + std::to_string(apart) + " % apart, " +
                         std::to_string(sampleBytes) + "-byte samples");
            std::vector<unsigned char> got[2];
            EXPECT_EQ(runOn(set, got), expectedCount);
            EXPECT_EQ(got[0], expected[0]);
            EXPECT_EQ(got[1], expected[1]);
          }
        }
      }
    }
  }
}

TEST_F(LimitPictureTest, LumaAboveTheWindowComesBackOnTheStreamsOwnSamples) {
  Set({"Reduction Axis=Luma", "Reduction Method=Compress All", "Luma Min=0", "Luma Max=100"});
  for (int depth : {8, 10, 16}) {
    SCOPED_TRACE(depth);
    const int unit = 1 << (depth - 8);
    // Super-white with strong blue chroma: Rec. 709 and Rec. 601 readings of
    // these samples differ, yet the Y' sample itself must land on 235.
    PlanarPicture in = Describe(SampleFamily::kYCbCr, 5, 3, depth, 1, 1);
    std::fill(in.planes[0].begin(), in.planes[0].end(), static_cast<uint16_t>(250 * unit));
    std::fill(in.planes[1].begin(), in.planes[1].end(), static_cast<uint16_t>(200 * unit));
    std::fill(in.planes[2].begin(), in.planes[2].end(), static_cast<uint16_t>(110 * unit));
    in.at(0, 4, 2) = static_cast<uint16_t>(100 * unit);  // legal luma stays as it is
    const PlanarPicture out = Limit(in);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(out.at(0, x, y), (x == 4 && y == 2 ? 100 : 235) * unit) << x << "," << y;
      }
    }
    EXPECT_EQ(out.planes[1], in.planes[1]);  // the Luma axis leaves chroma alone
    EXPECT_EQ(out.planes[2], in.planes[2]);
  }
}

TEST_F(LimitPictureTest, EveryKindKeepsItsDescriptionAndAlphaAndComesOutLegal) {
  Set({"Reduction Axis=Chroma and Luma", "Reduction Method=Compress All", "Luma Min=0",
       "Luma Max=100", "Chroma Min=-10", "Chroma Max=110"});
  const LimitWindows windows = WindowsOf(session_);
  struct Kind {
    SampleFamily family;
    int depth;
    int shiftX;
    int shiftY;
    bool chroma;
    bool alpha;
  };
  const Kind kinds[] = {
      {SampleFamily::kYCbCr, 8, 0, 0, true, true},   {SampleFamily::kYCbCr, 10, 1, 1, true, true},
      {SampleFamily::kYCbCr, 16, 1, 0, true, true},  {SampleFamily::kYCbCr, 8, 0, 0, false, false},
      {SampleFamily::kYCbCr, 12, 1, 1, false, true}, {SampleFamily::kRgb, 8, 0, 0, true, false},
      {SampleFamily::kRgb, 12, 0, 0, true, true},    {SampleFamily::kRgb, 16, 0, 0, true, false}};
  std::mt19937 random(7);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(std::string(k.family == SampleFamily::kRgb ? "RGB " : "Y'CbCr ") +
                 std::to_string(k.depth) + (k.chroma ? "" : " mono") + (k.alpha ? " alpha" : ""));
    PlanarPicture in = Describe(k.family, 19, 9, k.depth, k.shiftX, k.shiftY, k.chroma, k.alpha);
    std::uniform_int_distribution<int> sample(0, (1 << k.depth) - 1);
    for (std::vector<uint16_t>& plane : in.planes) {
      for (uint16_t& s : plane) {
        s = static_cast<uint16_t>(sample(random));
      }
    }
    const PlanarPicture out = Limit(in);
    EXPECT_EQ(out.family, in.family);
    EXPECT_EQ(out.bitDepth, in.bitDepth);
    EXPECT_EQ(out.hasChroma, in.hasChroma);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(out.planes[p].size(), in.planes[p].size()) << p;
    }
    EXPECT_EQ(out.planes[3], in.planes[3]);
    EXPECT_GT(CountChangedPicturePixels(in, out), 0u);
    const LegalityTally written = Measure(out, WidenedByRounding(windows, k.depth));
    EXPECT_EQ(written.outsideLuma, 0u);
    EXPECT_EQ(written.outsideChroma, 0u);
    for (const std::vector<uint16_t>& plane : out.planes) {
      for (uint16_t s : plane) {
        ASSERT_LT(s, 1 << k.depth);
      }
    }
  }
}

// A sample means one thing in a picture and in the host's layouts: every
// 10-bit code reads as the float the image-conversion library gives for the
// same level in "Vuya" (the code times 64), and floats go back to codes by the
// library's rule, halves up, clamped to the depth.
TEST(DepthSamples, TenBitCodesMeanWhatTheConverterMeans) {
  constexpr int kCodes = 1024;
  Frame sixteenBit = MakeFrame(kPixelFormatVuya16, kCodes, 1);
  auto* levels = reinterpret_cast<uint16_t*>(sixteenBit.pixels.data());
  std::vector<std::array<uint16_t, 3>> samples(kCodes);
  for (int code = 0; code < kCodes; ++code) {
    for (int k = 0; k < 3; ++k) {
      // Each component runs through every code, the components out of step.
      samples[code][k] = static_cast<uint16_t>((code + 341 * k) % kCodes);
      levels[4 * code + k] = static_cast<uint16_t>(samples[code][k] << 6);  // V, U, Y
    }
    levels[4 * code + 3] = 65535;
  }
  const Frame converted = ConvertFrame(sixteenBit, kPixelFormatVuya32f);
  const auto* floats = reinterpret_cast<const WorkingPixel*>(converted.pixels.data());
  for (int code = 0; code < kCodes; ++code) {
    const WorkingPixel w = YCbCrSamplesToWorking(samples[code], 10);
    ASSERT_EQ(std::memcmp(&w, &floats[code], sizeof w), 0) << code;  // bit for bit
    ASSERT_EQ(WorkingToYCbCrSamples(floats[code], 10), samples[code]) << code;
  }
  EXPECT_EQ(YCbCrSamplesToWorking({960, 64, 940}, 10).v, 0.5f);
  EXPECT_EQ(YCbCrSamplesToWorking({960, 64, 940}, 10).u, -0.5f);
  EXPECT_EQ(YCbCrSamplesToWorking({960, 64, 940}, 10).y, 1.0f);

  // Floats exactly halfway between two codes: 10-bit luma 64 + 876 y and
  // chroma 512 + 896 c, 16-bit chroma 32768 + 57344 c. Rounding half to even
  // would give 392, 830, 522 and 32778.
  const struct {
    int depth;
    WorkingPixel pixel;
    std::array<uint16_t, 3> crCbY;
  } ties[] = {
      {10, {0.0f, 0.0f, 1.0f / 8.0f, 1.0f}, {512, 512, 174}},
      {10, {0.0f, 0.0f, 3.0f / 8.0f, 1.0f}, {512, 512, 393}},
      {10, {0.0f, 0.0f, 7.0f / 8.0f, 1.0f}, {512, 512, 831}},
      {10, {-3.0f / 256.0f, 3.0f / 256.0f, 0.5f, 1.0f}, {502, 523, 502}},
      {16, {1.0f / 16384.0f, 3.0f / 16384.0f, 0.5f, 1.0f}, {32772, 32779, 32128}},
      // Beyond the sample range the codes clamp instead of wrapping; NaN is 0.
      {10, {2.0f, -1.0f, std::nanf(""), 1.0f}, {1023, 0, 0}},
      {12, {0.0f, 0.0f, 2.0f, 1.0f}, {2048, 2048, 4095}},
  };
  for (const auto& tie : ties) {
    EXPECT_EQ(WorkingToYCbCrSamples(tie.pixel, tie.depth), tie.crCbY)
        << tie.depth << " bits, " << tie.pixel.v << " " << tie.pixel.u << " " << tie.pixel.y;
  }
}

// The frame is filled by table lookup and read back a row at a time; both give
// what the straightforward conversion of each sample gives, bit for bit.
TEST_F(LimitPictureTest, FramesHoldWhatTheStraightforwardConversionsGive) {
  Set({"Reduction Axis=Chroma and Luma", "Reduction Method=Compress All"});
  for (const int legalPercent : {50, 97}) {
    for (const int shift : {0, 1}) {
      const PlanarPicture in = MixedPicture(65, 7, 10, shift, shift, 3, legalPercent);
      const PlanarPicture out = Limit(in);
      ASSERT_EQ(scratch_.bandInput().format, static_cast<uint32_t>(kPixelFormatVuya32f));
      std::vector<WorkingPixel> expected;
      PictureToWorkingPixels(in, expected);
      ASSERT_EQ(scratch_.bandInput().pixels.size(), expected.size() * sizeof(WorkingPixel));
      EXPECT_EQ(
          std::memcmp(scratch_.bandInput().pixels.data(), expected.data(), scratch_.bandInput().pixels.size()),
          0);
      const auto* rendered = reinterpret_cast<const WorkingPixel*>(scratch_.bandOutput().pixels.data());
      for (int32_t y = 0; y < in.height; ++y) {
        for (int32_t x = 0; x < in.width; ++x) {
          const std::array<uint16_t, 3> samples =
              WorkingToYCbCrSamples(rendered[static_cast<size_t>(y) * in.width + x], 10);
          ASSERT_EQ(out.at(0, x, y), samples[2]);
          if (shift == 0) {
            ASSERT_EQ(out.at(1, x, y), samples[1]);
            ASSERT_EQ(out.at(2, x, y), samples[0]);
          }
        }
      }
    }
  }
}

TEST_F(LimitPictureTest, RgbOfAnyDepthComesBackWithOneRounding) {
  Set({"Reduction Axis=Chroma and Luma", "Reduction Method=Compress All", "Chroma Max=100",
       "Chroma Min=0"});
  PlanarPicture in = Describe(SampleFamily::kRgb, 35, 3, 12, 0, 0);
  std::mt19937 random(9);
  for (std::vector<uint16_t>& plane : in.planes) {
    for (uint16_t& sample : plane) sample = static_cast<uint16_t>(random() % 4096);
  }
  const PlanarPicture out = Limit(in);
  ASSERT_EQ(scratch_.bandInput().format, static_cast<uint32_t>(kPixelFormatBgra32f));
  const auto* rendered = reinterpret_cast<const float*>(scratch_.bandOutput().pixels.data());
  const int planeOf[3] = {1, 0, 2};  // B, G, R
  for (size_t i = 0; i < in.planes[0].size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      const float code = vl::converter::BoundForIntegerOutput(rendered[4 * i + k]) * 4095.0f;
      ASSERT_EQ(out.planes[planeOf[k]][i], vl::converter::QuantizeSample<uint16_t>(code, 4095.0f))
          << i;
    }
  }
  EXPECT_GT(CountChangedPicturePixels(in, out), 0u);
}

TEST_F(LimitPictureTest, RefusesAPictureItCannotRead) {
  PlanarPicture p = Describe(SampleFamily::kYCbCr, 4, 4, 10, 1, 1);
  p.planes[1].pop_back();
  EXPECT_THROW(Limit(p), ToolError);
  p = Describe(SampleFamily::kRgb, 4, 4, 8, 1, 0);
  EXPECT_THROW(Limit(p), ToolError);
  p = Describe(SampleFamily::kYCbCr, 4, 4, 17, 0, 0);
  EXPECT_THROW(Limit(p), ToolError);
}

// A pixel has changed when any sample covering it differs: the count, which
// skips rows that are equal, against the pixel by pixel comparison on
// pictures with a few samples changed in any plane.
TEST(ChangedPixels, CountsEveryPixelASampleCovers) {
  struct Kind {
    SampleFamily family;
    int shiftX;
    int shiftY;
    bool chroma;
    bool alpha;
  };
  const Kind kinds[] = {{SampleFamily::kYCbCr, 1, 1, true, false},
                        {SampleFamily::kYCbCr, 0, 0, true, true},
                        {SampleFamily::kYCbCr, 2, 0, true, false},
                        {SampleFamily::kYCbCr, 0, 0, false, false},
                        {SampleFamily::kRgb, 0, 0, true, true}};
  std::mt19937 random(11);
  for (const Kind& k : kinds) {
    const PlanarPicture a = Describe(k.family, 23, 11, 10, k.shiftX, k.shiftY, k.chroma, k.alpha);
    PlanarPicture b = a;
    uint64_t expected = 0;
    for (int changes : {0, 1, 3, 40}) {
      for (int i = 0; i < changes; ++i) {
        std::vector<uint16_t>& plane = b.planes[random() % (k.chroma ? 3 : 1)];
        plane[random() % plane.size()] ^= 1;
      }
      if (k.alpha && changes > 0) {
        b.planes[3][random() % b.planes[3].size()] ^= 2;
      }
      expected = 0;
      for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
          const bool chromaPlanes = k.family == SampleFamily::kYCbCr;
          const int32_t cx = chromaPlanes ? x >> k.shiftX : x;
          const int32_t cy = chromaPlanes ? y >> k.shiftY : y;
          bool differs = a.at(0, x, y) != b.at(0, x, y);
          for (int p : {1, 2}) {
            differs |= k.chroma && a.at(p, cx, cy) != b.at(p, cx, cy);
          }
          differs |= k.alpha && a.at(3, x, y) != b.at(3, x, y);
          expected += differs ? 1 : 0;
        }
      }
      EXPECT_EQ(CountChangedPicturePixels(a, b), expected) << changes;
    }
    EXPECT_GT(expected, 0u);
  }
}

}  // namespace
}  // namespace vltool
