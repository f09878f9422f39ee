// MeasurePicture takes Y'CbCr planes a faster way than row by row: the same
// figures, bit for bit, on random and on legal pictures at 8, 10 and 16 bits,
// in every sampling (chroma paired by frame or by field), under both matrices
// and under narrow and default windows, on every build of its row measure the
// processor runs, from a picture's planes and from a frame's rows (8-bit
// samples a byte each) alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "isa/InstructionSet.h"
#include "tests/tools/MeasureByRows.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {
namespace {

// Floats compared as their bits, so that a different zero or rounding shows.
uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

void ExpectSameFigures(const PictureFigures& a, const PictureFigures& b, const std::string& name) {
  EXPECT_EQ(a.pixels, b.pixels) << name;
  EXPECT_EQ(a.outside, b.outside) << name;
  EXPECT_EQ(a.outsideHeldWindows, b.outsideHeldWindows) << name;
  EXPECT_EQ(a.outsideVerdict, b.outsideVerdict) << name;
  EXPECT_EQ(a.outsideAny, b.outsideAny) << name;
  EXPECT_EQ(a.outsideR103, b.outsideR103) << name;
  for (auto [x, y] : {std::pair{a.lumaMin, b.lumaMin},
                      {a.lumaMax, b.lumaMax},
                      {a.peakLow, b.peakLow},
                      {a.peakHigh, b.peakHigh},
                      {a.amplitudeMax, b.amplitudeMax},
                      {a.rgbMin, b.rgbMin},
                      {a.rgbMax, b.rgbMax}}) {
    EXPECT_EQ(Bits(x), Bits(y)) << name;
  }
}

// Runs `check` with each instruction set this processor has.
template <typename Check>
void OnEveryInstructionSet(const Check& check) {
  for (InstructionSet s : kInstructionSets) {
    if (ProcessorSupports(s)) {
      SCOPED_TRACE(std::string(InstructionSetName(s)));
      check(s);
    }
  }
}

TEST(MeasureWays, PlanesGiveTheFiguresOfRowByRow) {
  std::mt19937 random(13);
  QualitySettings narrow;
  narrow.windows = {{5.0f, 95.0f}, {0.0f, 100.0f}, {-10.0f, 105.0f}};
  narrow.heldWindows = BitOf(kOutsideSignal);
  narrow.toleranceCodes = 1.5f;
  narrow.r103RangePercent = 1.0f;
  narrow.verdict = VerdictRule::kWindows;
  struct Sampling {
    const char* name;
    int shiftX, shiftY;
    int32_t height;
    ChromaSiting siting;
  };
  const Sampling samplings[] = {{"4:4:4", 0, 0, 37, ChromaSiting::kFrame},
                                {"4:2:0", 1, 1, 37, ChromaSiting::kFrame},
                                {"4:2:0 paired by field", 1, 1, 36, ChromaSiting::kField},
                                {"4:2:2", 1, 0, 37, ChromaSiting::kFrame},
                                {"4:1:1", 2, 0, 37, ChromaSiting::kFrame}};
  for (int bits : {8, 10, 16}) {
    for (const Sampling& sampling : samplings) {
      // 61 columns: the last chroma sample covers one column; 17: a row padded
      // by more than a vector of the narrower builds; 32: rows of whole
      // vectors, luma and half-width chroma alike, read where they lie; 40:
      // pixels side by side in pairs, then a vector alone; 1100: blocks of
      // the legal pass, the last one short.
      for (int width : {61, 17, 32, 40, 1100}) {
        // Codes anywhere; codes near the edges of the legal range where the
        // tolerance decides; the ends of the whole code range; a picture
        // inside everything whose extremes are each at one pixel; and one
        // inside but for two pixels, one at the start of a row and one well
        // into another, whose blocks the planes' way measures twice.
        enum class Codes { kAnywhere, kNearEdges, kRangeEnds, kInside, kInsideButTwo };
        for (Codes codes : {Codes::kAnywhere, Codes::kNearEdges, Codes::kRangeEnds, Codes::kInside,
                            Codes::kInsideButTwo}) {
          const bool legal = codes == Codes::kInside || codes == Codes::kInsideButTwo;
          const bool nearEdges = codes == Codes::kNearEdges;
          PlanarPicture p;
          p.width = width;
          p.height = sampling.height;
          p.bitDepth = bits;
          p.chromaShiftX = sampling.shiftX;
          p.chromaShiftY = sampling.shiftY;
          p.Allocate();
          const int top = (1 << bits) - 1;
          const int scale = 1 << (bits - 8);
          std::uniform_int_distribution<int> any(0, top);
          std::uniform_int_distribution<int> edge(-3 * scale, 3 * scale);
          std::uniform_int_distribution<int> middle(100 * scale, 150 * scale);
          std::uniform_int_distribution<int> neutral(120 * scale, 136 * scale);
          const int ends[] = {0, 1, top - 1, top};
          for (int plane = 0; plane < 3; ++plane) {
            const int low = 16 * scale;
            const int high = (plane == 0 ? 235 : 240) * scale;
            for (uint16_t& s : p.planes[static_cast<size_t>(plane)]) {
              const int v = legal                        ? (plane == 0 ? middle : neutral)(random)
                            : codes == Codes::kRangeEnds ? ends[random() % 4]
                            : nearEdges ? (random() % 2 ? low : high) + edge(random)
                                        : any(random);
              s = static_cast<uint16_t>(std::clamp(v, 0, top));
            }
          }
          if (codes == Codes::kInside) {
            // The extremes each at one pixel, in an odd column: the second
            // of two pixels that share a chroma sample.
            const int32_t odd = std::min(width, 602) / 2 * 2 - 1;
            p.at(0, odd, 5) = static_cast<uint16_t>(170 * scale);
            for (int plane : {1, 2}) {
              p.at(plane, odd >> sampling.shiftX, 5 >> sampling.shiftY) =
                  static_cast<uint16_t>(141 * scale);
            }
            p.at(0, odd, 7) = static_cast<uint16_t>(90 * scale);
          }
          if (codes == Codes::kInsideButTwo) {
            p.at(0, std::min(width - 1, 600), 30) = 0;
            p.at(0, 0, 31) = static_cast<uint16_t>(top);
          }
          // The same samples where a frame's rows hold them, a byte each at
          // 8 bits, rows longer than the picture.
          constexpr size_t kRowPadding = 40;
          std::array<std::vector<unsigned char>, 3> rows;
          PictureBytes frame;
          frame.shape = p;
          frame.sampleBytes = bits > 8 ? 2 : 1;
          for (int plane = 0; plane < 3; ++plane) {
            const size_t rowBytes =
                static_cast<size_t>(p.planeWidth(plane)) * frame.sampleBytes + kRowPadding;
            rows[plane].assign(rowBytes * static_cast<size_t>(p.planeHeight(plane)), 0xEE);
            for (int32_t y = 0; y < p.planeHeight(plane); ++y) {
              for (int32_t x = 0; x < p.planeWidth(plane); ++x) {
                const uint16_t sample = p.at(plane, x, y);
                std::memcpy(&rows[plane][y * rowBytes + x * frame.sampleBytes], &sample,
                            frame.sampleBytes);  // little-endian: the low byte first
              }
            }
            frame.planes[plane] = rows[plane].data();
            frame.rowBytes[plane] = rowBytes;
          }
          for (YCbCrMatrix matrix : {YCbCrMatrix::kRec601, YCbCrMatrix::kRec709}) {
            for (const QualitySettings& settings : {QualitySettings{}, narrow}) {
              const PictureSamples samples(p, matrix, sampling.siting);
              const PictureSamples framed(frame, matrix, sampling.siting);
              ASSERT_NE(samples.PlanarYCbCr(), nullptr);
              ASSERT_EQ(samples.pairedByField(), sampling.siting == ChromaSiting::kField);
              const std::string name = std::to_string(width) + " wide, " + std::to_string(bits) +
                                       " bits, " + sampling.name +
                                       (nearEdges ? ", near edges" : "") +
                                       (codes == Codes::kRangeEnds ? ", range ends" : "") +
                                       (codes == Codes::kInside ? ", inside" : "") +
                                       (codes == Codes::kInsideButTwo ? ", inside but two" : "") +
                                       (matrix == YCbCrMatrix::kRec709 ? ", 709" : ", 601") +
                                       (&settings == &narrow ? ", narrow" : ", default");
              const PictureFigures straight = MeasurePictureByRows(samples, settings);
              // The cases reach the limits, or stay inside as they are meant to.
              EXPECT_EQ(straight.outsideAny == 0, codes == Codes::kInside) << name;
              if (codes == Codes::kInsideButTwo) {
                EXPECT_EQ(straight.outsideAny, 2u) << name;
              }
              OnEveryInstructionSet([&](InstructionSet set) {
                ExpectSameFigures(MeasurePicture(samples, settings, set), straight, name);
                ExpectSameFigures(MeasurePicture(framed, settings, set), straight,
                                  name + ", in a frame");
              });
              ExpectSameFigures(MeasurePictureByRows(framed, settings), straight,
                                name + ", in a frame, row by row");
              ExpectSameFigures(MeasurePicture(framed.Keep(), settings), straight,
                                name + ", in a frame, kept");
            }
          }
        }
      }
    }
  }
}

// Pictures that are not Y'CbCr planes with chroma (R'G'B' planes, luma alone, a
// frame in a host layout) are measured pixel by pixel: the reference's figures.
TEST(MeasureWays, OtherPicturesGiveTheFiguresOfRowByRow) {
  std::mt19937 random(29);
  auto fill = [&random](PlanarPicture& p) {
    p.Allocate();
    std::uniform_int_distribution<int> any(0, (1 << p.bitDepth) - 1);
    for (std::vector<uint16_t>& plane : p.planes) {
      for (uint16_t& sample : plane) {
        sample = static_cast<uint16_t>(any(random));
      }
    }
  };
  PlanarPicture rgb;
  rgb.family = SampleFamily::kRgb;
  rgb.width = 61;
  rgb.height = 9;
  rgb.bitDepth = 10;
  PlanarPicture mono;
  mono.width = 17;
  mono.height = 9;
  mono.hasChroma = false;
  fill(rgb);
  fill(mono);
  Frame frame = MakeFrame(kPixelFormatVuya8, 61, 9);
  std::uniform_int_distribution<int> byte(0, 255);
  for (unsigned char& b : frame.pixels) {
    b = static_cast<unsigned char>(byte(random));
  }
  const PictureSamples pictures[] = {PictureSamples(rgb, YCbCrMatrix::kRec709),
                                     PictureSamples(mono, YCbCrMatrix::kRec601),
                                     PictureSamples(frame)};
  const char* names[] = {"R'G'B' planes", "luma alone", "a frame"};
  for (size_t i = 0; i < std::size(pictures); ++i) {
    ASSERT_EQ(pictures[i].PlanarYCbCr(), nullptr) << names[i];
    ExpectSameFigures(MeasurePicture(pictures[i], QualitySettings{}),
                      MeasurePictureByRows(pictures[i], QualitySettings{}), names[i]);
  }
}

// A picture measured in bands of whole chroma rows, the bands' figures merged:
// the whole picture's figures, bit for bit, whatever the bands' heights, for
// planes with chroma (paired by frame or by field), luma alone and R'G'B'.
TEST(MeasureWays, BandsOfRowsMergedGiveTheWholePicturesFigures) {
  std::mt19937 random(41);
  struct Case {
    const char* name;
    SampleFamily family;
    bool hasChroma;
    int bits, shiftX, shiftY;
    int32_t width, height;
    ChromaSiting siting;
  };
  const Case cases[] = {
      {"4:2:0 8-bit, odd height", SampleFamily::kYCbCr, true, 8, 1, 1, 37, 71,
       ChromaSiting::kFrame},
      {"4:2:2 10-bit, odd height", SampleFamily::kYCbCr, true, 10, 1, 0, 22, 67,
       ChromaSiting::kFrame},
      {"4:2:0 10-bit, paired by field", SampleFamily::kYCbCr, true, 10, 1, 1, 18, 64,
       ChromaSiting::kField},
      {"4:4:4 12-bit", SampleFamily::kYCbCr, true, 12, 0, 0, 9, 41, ChromaSiting::kFrame},
      {"luma alone", SampleFamily::kYCbCr, false, 8, 0, 0, 17, 33, ChromaSiting::kFrame},
      {"R'G'B' planes", SampleFamily::kRgb, true, 10, 0, 0, 13, 29, ChromaSiting::kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanarPicture p;
    p.family = c.family;
    p.hasChroma = c.hasChroma;
    p.bitDepth = c.bits;
    p.chromaShiftX = c.shiftX;
    p.chromaShiftY = c.shiftY;
    p.width = c.width;
    p.height = c.height;
    p.Allocate();
    std::uniform_int_distribution<int> any(0, (1 << c.bits) - 1);
    for (std::vector<uint16_t>& plane : p.planes) {
      for (uint16_t& sample : plane) {
        sample = static_cast<uint16_t>(any(random));
      }
    }
    const PictureSamples samples(p, YCbCrMatrix::kRec709, c.siting);
    ASSERT_EQ(samples.pairedByField(), c.siting == ChromaSiting::kField);
    const int32_t group = int32_t{1} << c.shiftY;
    OnEveryInstructionSet([&](InstructionSet set) {
      const PictureFigures whole = MeasurePicture(samples, QualitySettings{}, set);
      // Bands of one chroma row each, then bands of random heights.
      for (bool randomHeights : {false, true}) {
        PictureFigures merged;
        for (int32_t first = 0; first < c.height;) {
          const int32_t groups = randomHeights ? 1 + static_cast<int32_t>(random() % 5) : 1;
          const int32_t count = std::min(groups * group, c.height - first);
          merged.Merge(MeasurePictureRows(samples, first, count, QualitySettings{}, set));
          first += count;
        }
        ExpectSameFigures(merged, whole, randomHeights ? "random bands" : "a chroma row each");
      }
    });
  }
}

}  // namespace
}  // namespace vltool
