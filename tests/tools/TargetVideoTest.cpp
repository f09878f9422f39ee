// Deliveries with a target: the written file holds what the target names,
// by a measure of the test's own on the decoded output (each luma sample
// paired with the chroma sample that covers it), and a legal file comes back
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/MediaTestFolder.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

// A saturated, contrasty clip: R'G'B' far beyond -5..105 % and Y' below 0 %.
constexpr char kSaturated[] =
    "-f lavfi -i testsrc2=size=320x180:rate=25:duration=1,eq=saturation=2.5:contrast=1.3 ";

class TargetVideoTest : public MediaTestFolder {
 protected:
  // Every picture of `file` as its own planes, in the stream's format.
  struct Planes {
    int bits;
    int shiftX, shiftY;
    std::vector<std::vector<uint16_t>> frames;  // Y' then Cb then Cr, packed
  };
  Planes Decode(const std::string& file, const std::string& pixFmt, int bits, int shiftX,
                int shiftY) {
    Ffmpeg("-i '" + file + "' -f rawvideo -pix_fmt " + pixFmt + " planes.raw");
    std::ifstream in(At("planes.raw"), std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t luma = static_cast<size_t>(width_) * height_;
    const size_t chroma = static_cast<size_t>((width_ + (1 << shiftX) - 1) >> shiftX) *
                          ((height_ + (1 << shiftY) - 1) >> shiftY);
    const size_t samples = luma + 2 * chroma;
    const size_t sampleBytes = bits > 8 ? 2 : 1;
    Planes planes{bits, shiftX, shiftY, {}};
    for (size_t at = 0; at + samples * sampleBytes <= bytes.size(); at += samples * sampleBytes) {
      std::vector<uint16_t> frame(samples);
      for (size_t i = 0; i < samples; ++i) {
        frame[i] = sampleBytes == 2
                       ? static_cast<uint16_t>(bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8))
                       : bytes[at + i];
      }
      planes.frames.push_back(std::move(frame));
    }
    fs::remove(At("planes.raw"));
    return planes;
  }

  // Per picture, the share of pixels whose Y' or R', G', B' (Rec. 601) lies
  // outside `low`..`high` percent by more than half a code; and the extremes of Y'.
  struct Outside {
    std::vector<double> share;
    double lumaMin = 1e9, lumaMax = -1e9;
  };
  Outside Measure(const Planes& p, double low, double high) const {
    Outside result;
    const double scale = std::ldexp(1.0, p.bits - 8);
    const double slack = 100.0 * 0.5 / (219.0 * scale) * 3.0;  // half a code of each sample
    const int cw = (width_ + (1 << p.shiftX) - 1) >> p.shiftX;
    const int ch = (height_ + (1 << p.shiftY) - 1) >> p.shiftY;
    for (const std::vector<uint16_t>& f : p.frames) {
      size_t outside = 0;
      for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
          const size_t c = static_cast<size_t>(y >> p.shiftY) * cw + (x >> p.shiftX);
          const double Y = (f[static_cast<size_t>(y) * width_ + x] - 16.0 * scale) / (219.0 * scale);
          const size_t luma = static_cast<size_t>(width_) * height_;
          const double cb = (f[luma + c] - 128.0 * scale) / (224.0 * scale);
          const double cr = (f[luma + static_cast<size_t>(cw) * ch + c] - 128.0 * scale) /
                            (224.0 * scale);
          const double r = Y + 1.402 * cr;
          const double b = Y + 1.772 * cb;
          const double g = (Y - 0.299 * r - 0.114 * b) / 0.587;
          result.lumaMin = std::min(result.lumaMin, 100.0 * Y);
          result.lumaMax = std::max(result.lumaMax, 100.0 * Y);
          bool out = false;
          for (const double v : {Y, r, g, b}) {
            out = out || 100.0 * v < low - slack || 100.0 * v > high + slack;
          }
          outside += out ? 1 : 0;
        }
      }
      result.share.push_back(100.0 * static_cast<double>(outside) /
                             (static_cast<double>(width_) * height_));
    }
    return result;
  }

  int width_ = 320;
  int height_ = 180;
};

// A saturated ProRes 4:2:2 master and a saturated H.264 4:2:0 clip, with the
// effect's default settings and --target r103: the written file passes EBU
// R 103 on every picture (Y', R'G'B' within -5..105 % on all but 1 %).
TEST_F(TargetVideoTest, SaturatedClipsPassR103AsWritten) {
  struct Case {
    const char* make;
    const char* input;
    const char* output;
    const char* pixFmt;
    int bits, shiftX, shiftY;
  };
  const Case cases[] = {
      {"-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le in.mov", "in.mov", "out.mov",
       "yuv422p10le", 10, 1, 0},
      {"-c:v libx264 -pix_fmt yuv420p in.mp4", "in.mp4", "out.mp4", "yuv420p", 8, 1, 1},
  };
  for (const Case& c : cases) {
    Ffmpeg(std::string(kSaturated) + c.make);
    const Outside before = Measure(Decode(At(c.input), c.pixFmt, c.bits, c.shiftX, c.shiftY),
                                   -5.0, 105.0);
    ASSERT_GT(*std::max_element(before.share.begin(), before.share.end()), 20.0) << c.input;
    const ProgramResult result =
        Run({"-q", "--report", "none", "--target", "r103", c.input, c.output});
    ASSERT_EQ(result.exitCode, 0) << c.input << ": " << result.err;
    const Outside after = Measure(Decode(At(c.output), c.pixFmt, c.bits, c.shiftX, c.shiftY),
                                  -5.0, 105.0);
    ASSERT_EQ(after.share.size(), before.share.size()) << c.output;
    for (size_t i = 0; i < after.share.size(); ++i) {
      EXPECT_LE(after.share[i], 1.0) << c.output << " frame " << i;
    }
    // The program's own check of the written file agrees.
    EXPECT_EQ(Run({"--check", "--target", "r103", c.output}).exitCode, 0) << c.output;
  }
}

// H.264 limited on the Luma axis to 0..100 % puts luma back beyond 100 %;
// with --target windows the written file holds Y' within 16..235.
TEST_F(TargetVideoTest, LumaAxisWithTheWindowsTargetHoldsNominalRangeInH264) {
  Ffmpeg(std::string(kSaturated) + "-c:v libx264 -pix_fmt yuv420p in.mp4");
  const ProgramResult result = Run({"-q", "--report", "none", "--set", "Reduction Axis=Luma",
                                           "--target", "windows", "in.mp4", "out.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Planes planes = Decode(At("out.mp4"), "yuv420p", 8, 1, 1);
  ASSERT_EQ(planes.frames.size(), 25u);
  uint16_t low = 255, high = 0;
  for (const std::vector<uint16_t>& f : planes.frames) {
    for (size_t i = 0; i < static_cast<size_t>(width_) * height_; ++i) {
      low = std::min(low, f[i]);
      high = std::max(high, f[i]);
    }
  }
  EXPECT_GE(low, 16);
  EXPECT_LE(high, 235);
}

// A legal lossless file comes back sample for sample with every target, and
// --check --target r103 on the saturated clip fails it.
TEST_F(TargetVideoTest, ALegalLosslessFileComesBackAsItWasWithAnyTarget) {
  Ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25:duration=0.4,eq=saturation=0.4:contrast=0.7 "
         "-c:v ffv1 -pix_fmt yuv422p legal.mkv");
  auto pictures = [&](const std::string& file) {
    return Capture("ffmpeg -hide_banner -loglevel error -nostdin -i '" + At(file) +
                   "' -map 0:v -f framemd5 - | grep -v '^#'");
  };
  for (const char* target : {"r103", "r103-safe", "windows"}) {
    const ProgramResult result =
        Run({"-q", "--report", "none", "--target", target, "legal.mkv", "out.mkv"});
    ASSERT_EQ(result.exitCode, 0) << target << ": " << result.err;
    EXPECT_EQ(pictures("out.mkv"), pictures("legal.mkv")) << target;
    fs::remove(At("out.mkv"));
  }
  Ffmpeg(std::string(kSaturated) + "-c:v ffv1 saturated.mkv");
  EXPECT_EQ(Run({"--check", "--target", "r103", "saturated.mkv"}).exitCode, 3);
}

}  // namespace
}  // namespace vltool::testing
