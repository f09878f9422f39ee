// Interlaced 4:2:0 files through the built program: PAL-DV-like and interlaced
// MPEG-2 clips made with the ffmpeg program, whose report must give the peaks
// of each line paired with its own field's chroma, measured here on the raw
// planes ffmpeg decodes, and whose written fields must hold the windows by that
// measure; progressive 4:2:0 stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/MediaTestFolder.h"

namespace vltool::testing {
namespace {

// Composite peaks in percent: lowest luma - amplitude, highest luma + amplitude.
struct Peaks {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
};

// The peaks of every frame of a raw 4:2:0 file of `depth`-bit samples (two
// bytes each above 8), each luma line paired with the chroma row of its own
// field (`byField`) or with chroma row y / 2.
std::vector<Peaks> FramePeaks(const std::string& raw, int width, int height, int depth,
                              bool byField) {
  const size_t bytes = depth > 8 ? 2 : 1;
  const size_t lumaSize = static_cast<size_t>(width) * height;
  const int cw = width / 2;
  const size_t chromaSize = static_cast<size_t>(cw) * (height / 2);
  const size_t frameSize = (lumaSize + 2 * chromaSize) * bytes;
  auto sample = [&](size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(raw.data()) + at * bytes;
    return double(bytes == 1 ? b[0] : b[0] | (b[1] << 8));
  };
  const double scale = double(1 << (depth - 8));
  std::vector<Peaks> frames;
  for (size_t start = 0; start + frameSize <= raw.size(); start += frameSize) {
    const size_t first = start / bytes;
    Peaks p;
    for (int y = 0; y < height; ++y) {
      const int cy = byField ? (y / 2 / 2) * 2 + y % 2 : y / 2;
      for (int x = 0; x < width; ++x) {
        const size_t c = static_cast<size_t>(cy) * cw + x / 2;
        const double luma = 100.0 * (sample(first + y * size_t(width) + x) - 16 * scale) /
                            (219 * scale);
        const double cb = (sample(first + lumaSize + c) - 128 * scale) / (224 * scale);
        const double cr = (sample(first + lumaSize + chromaSize + c) - 128 * scale) / (224 * scale);
        // The composite subcarrier's amplitude: V and U at their analogue scale.
        const double amplitude = 100.0 * std::hypot(1.23 * cr, 0.87202 * cb);
        p.low = std::min(p.low, luma - amplitude);
        p.high = std::max(p.high, luma + amplitude);
      }
    }
    frames.push_back(p);
  }
  return frames;
}

Peaks Over(const std::vector<Peaks>& frames) {
  Peaks all;
  for (const Peaks& p : frames) {
    all.low = std::min(all.low, p.low);
    all.high = std::max(all.high, p.high);
  }
  return all;
}

// Every "compositePeaks" of a JSON report in order: the input's and the
// output's totals, then each frame's input and output.
std::vector<Peaks> ReportedPeaks(const std::string& json) {
  std::vector<Peaks> peaks;
  const std::regex entry(R"("compositePeaks": \{"low": (-?[0-9.]+), "high": (-?[0-9.]+)\})");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), entry);
       it != std::sregex_iterator(); ++it) {
    peaks.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  }
  return peaks;
}

// Half a code of luma and of chroma at 8 bits: how far a rounded pixel's
// peaks may land beyond a limit.
constexpr double kHalfCode = 100.0 * (0.5 / 219 + 0.5 / 224 * 1.5071);

class InterlacedVideoTest : public MediaTestFolder {
 protected:
  // The file's pictures as raw planes of `format`, as ffmpeg decodes them.
  std::string Raw(const std::string& name, const std::string& format) {
    Ffmpeg("-i " + name + " -f rawvideo -pix_fmt " + format + " " + name + ".raw");
    return ReadWholeFile(dir_ / (name + ".raw"));
  }
};

struct InterlacedCase {
  const char* name;
  const char* make;  // ffmpeg's options for in.<ext>
  const char* input;
  int width, height;
  std::vector<std::string> options;  // the program's
  const char* output;
  const char* rawFormat;  // what the pictures are limited and measured in
  int depth;
  bool lossless;  // the written samples are the limited ones
};
void PrintTo(const InterlacedCase& c, std::ostream* os) {
  *os << c.name;
}

class InterlacedFileTest : public InterlacedVideoTest,
                           public ::testing::WithParamInterface<InterlacedCase> {};

TEST_P(InterlacedFileTest, PeaksAreFieldPairedAndTheWrittenFieldsHoldTheWindows) {
  const InterlacedCase& c = GetParam();
  Ffmpeg(std::string(c.make) + " " + c.input);
  std::vector<std::string> arguments = c.options;
  arguments.insert(arguments.end(), {"--report", "json", c.input, c.output});
  const ProgramResult result = Run(arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("\"fieldPairing\": true"), std::string::npos) << result.out;

  const std::vector<Peaks> in = FramePeaks(Raw(c.input, c.rawFormat), c.width, c.height, c.depth,
                                           true);
  const std::vector<Peaks> out = FramePeaks(Raw(c.output, c.rawFormat), c.width, c.height,
                                            c.depth, true);
  const std::vector<Peaks> reported = ReportedPeaks(result.out);
  ASSERT_EQ(reported.size(), 2 + 2 * in.size()) << result.out;
  ASSERT_EQ(out.size(), in.size());
  auto expectPeaks = [](const Peaks& report, const Peaks& measured, const std::string& what) {
    EXPECT_NEAR(report.low, measured.low, 2e-4) << what;
    EXPECT_NEAR(report.high, measured.high, 2e-4) << what;
  };
  expectPeaks(reported[0], Over(in), "input");
  expectPeaks(reported[1], Over(out), "output");
  for (size_t f = 0; f < in.size(); ++f) {
    expectPeaks(reported[2 + 2 * f], in[f], "input frame " + std::to_string(f));
    expectPeaks(reported[3 + 2 * f], out[f], "output frame " + std::to_string(f));
  }
  // The clip is one where the pairing matters.
  const Peaks progressive = Over(FramePeaks(Raw(c.input, c.rawFormat), c.width, c.height, c.depth,
                                            false));
  EXPECT_GT(Over(in).high - progressive.high, 5.0);
  if (c.lossless) {
    const double slack = kHalfCode / double(1 << (c.depth - 8));
    EXPECT_GE(Over(out).low, -30.0 - slack);
    EXPECT_LE(Over(out).high, 130.0 + slack);
    // Without a report the frames are limited where the decoder's copy lies:
    // the same samples.
    std::vector<std::string> quiet = c.options;
    quiet.insert(quiet.end(), {"--report", "none", c.input, "quiet.mkv"});
    ASSERT_EQ(Run(quiet).exitCode, 0);
    EXPECT_TRUE(Raw("quiet.mkv", c.rawFormat) == Raw(c.output, c.rawFormat));
  }
}

constexpr char kPalSource[] = "-f lavfi -i testsrc2=size=720x576:rate=25 -t 0.2 ";

INSTANTIATE_TEST_SUITE_P(
    Clips, InterlacedFileTest,
    ::testing::Values(
        // DV tags no field order on the stream: the decoded frames say bottom first.
        InterlacedCase{"palDvBottomFirst",
                       "-f lavfi -i testsrc2=size=720x576:rate=25 -t 0.2 -vf setfield=bff "
                       "-c:v dvvideo -pix_fmt yuv420p",
                       "in.dv", 720, 576, {"--codec", "ffv1"}, "out.mkv", "yuv420p", 8, true},
        // Converted to 10 bits before limiting: the picture path, not in place.
        InterlacedCase{"mpeg2TopFirstTo10Bit",
                       "-f lavfi -i testsrc2=size=352x288:rate=25 -t 0.2 -vf setfield=tff "
                       "-c:v mpeg2video -flags +ildct+ilme -q:v 2 -pix_fmt yuv420p",
                       "in.mpg", 352, 288, {"--codec", "ffv1", "--pix-fmt", "yuv420p10le"},
                       "out.mkv", "yuv420p10le", 10, true},
        // Lossy: the output measured as the written file decodes again.
        InterlacedCase{"palDvIntoDv",
                       "-f lavfi -i testsrc2=size=720x576:rate=25 -t 0.2 -vf setfield=bff "
                       "-c:v dvvideo -pix_fmt yuv420p",
                       "in.dv", 720, 576, {}, "out.dv", "yuv420p", 8, false}),
    [](const ::testing::TestParamInfo<InterlacedCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(InterlacedVideoTest, ProgressiveStaysAsItWasAndTheFieldOrderOptionOverrides) {
  Ffmpeg(std::string(kPalSource) + "-c:v ffv1 -pix_fmt yuv420p prog.mkv");
  const ProgramResult plain = Run({"prog.mkv", "plain.mkv"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.out.find("paired by field"), std::string::npos) << plain.out;
  const ProgramResult json = Run({"--report", "json", "prog.mkv", "json.mkv"});
  EXPECT_EQ(json.out.find("fieldPairing"), std::string::npos) << json.out;
  // Forced progressive: the same report, the same samples written.
  const ProgramResult forced = Run({"--field-order", "progressive", "prog.mkv", "forced.mkv"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  auto withoutNames = [](std::string text) {
    return std::regex_replace(text, std::regex("plain\\.mkv|forced\\.mkv"), "out.mkv");
  };
  EXPECT_EQ(withoutNames(forced.out), withoutNames(plain.out));
  EXPECT_EQ(Raw("forced.mkv", "yuv420p"), Raw("plain.mkv", "yuv420p"));
  // Said to be interlaced, the same file pairs by field and writes other samples.
  const ProgramResult tff = Run({"--field-order", "tff", "prog.mkv", "tff.mkv"});
  ASSERT_EQ(tff.exitCode, 0) << tff.err;
  EXPECT_NE(tff.out.find("chroma paired by field"), std::string::npos) << tff.out;
  EXPECT_NE(Raw("tff.mkv", "yuv420p"), Raw("plain.mkv", "yuv420p"));

  // An interlaced clip said to be progressive measures as progressive.
  Ffmpeg(std::string(kPalSource) + "-vf setfield=bff -c:v dvvideo -pix_fmt yuv420p in.dv");
  const ProgramResult asProgressive =
      Run({"--check", "--report", "json", "--field-order", "progressive", "in.dv"});
  EXPECT_EQ(asProgressive.out.find("fieldPairing"), std::string::npos) << asProgressive.out;
  const std::vector<Peaks> reported = ReportedPeaks(asProgressive.out);
  ASSERT_FALSE(reported.empty()) << asProgressive.out;
  const Peaks measured = Over(FramePeaks(Raw("in.dv", "yuv420p"), 720, 576, 8, false));
  EXPECT_NEAR(reported[0].low, measured.low, 2e-4);
  EXPECT_NEAR(reported[0].high, measured.high, 2e-4);

  const ProgramResult bad = Run({"--field-order", "upper", "in.dv"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--field-order takes tff, bff or progressive"), std::string::npos)
      << bad.err;
  const ProgramResult picture = Run({"--check", "--field-order", "tff"});
  EXPECT_EQ(picture.exitCode, 2);
  EXPECT_NE(picture.err.find("--field-order applies to a video file read through FFmpeg, not to "
                             "the test frame"),
            std::string::npos)
      << picture.err;
}

}  // namespace
}  // namespace vltool::testing
