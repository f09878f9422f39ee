// YUV4MPEG2 streams through the built program: limited in their own chroma
// format, depth and luma, with alpha kept, whatever matrix they are said to use.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "limiter/SignalMeasures.h"
#include "tests/tools/ProgramRunner.h"
#include "tools/planar/PlanarLimiter.h"
#include "tests/tools/LegalityTally.h"
#include "tests/tools/PictureTestSupport.h"
#include "tools/media/Y4mStream.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

class Y4mProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Frames of random samples: every level the depth holds, far outside the windows.
std::string RandomStream(const std::string& header, int frames, unsigned seed) {
  const Y4mStreamInfo info = ParseY4mHeader(header);
  std::mt19937 random(seed);
  std::string stream = header + "\n";
  for (int f = 0; f < frames; ++f) {
    stream += "FRAME\n";
    for (size_t i = 0; i < info.frameBytes(); i += info.sampleBytes()) {
      const unsigned sample = random() % (1u << info.bitDepth);
      stream += static_cast<char>(sample & 0xFF);
      if (info.bitDepth > 8) stream += static_cast<char>(sample >> 8);
    }
  }
  return stream;
}

// The top `rows` of every frame of a stream of three planes mid grey, inside
// everything: the limiter leaves them as they are.
void GreyTop(std::string& stream, int32_t rows) {
  const Y4mStreamInfo info = ParseY4mHeader(stream.substr(0, stream.find('\n')));
  const PlanarPicture shape = info.Picture();
  const unsigned grey = 128u << (info.bitDepth - 8);
  const size_t sampleBytes = info.sampleBytes();
  for (size_t at = stream.find('\n') + 1; at < stream.size();) {
    at += std::string("FRAME\n").size();
    for (int plane = 0; plane < 3; ++plane) {
      const size_t rowBytes = static_cast<size_t>(shape.planeWidth(plane)) * sampleBytes;
      const int32_t greyRows = plane == 0 ? rows : rows >> info.chromaShiftY;
      for (size_t i = 0; i < static_cast<size_t>(greyRows) * rowBytes; i += sampleBytes) {
        stream[at + i] = static_cast<char>(grey & 0xFF);
        if (sampleBytes == 2) stream[at + i + 1] = static_cast<char>(grey >> 8);
      }
      at += static_cast<size_t>(shape.planeHeight(plane)) * rowBytes;
    }
  }
}

std::vector<PlanarPicture> ReadPictures(const fs::path& path, std::string& header) {
  std::vector<PlanarPicture> pictures;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return pictures;
  Y4mReader reader(file, path.string());
  header = reader.info().headerLine;
  std::string parameters;
  std::vector<unsigned char> planes;
  while (reader.ReadFrame(parameters, planes)) {
    pictures.emplace_back();
    Y4mPlanesToPicture(reader.info(), planes, pictures.back());
  }
  std::fclose(file);
  return pictures;
}

TEST_F(Y4mProgramTest, EveryChromaFormatIsLimitedInItsOwnSamplesWhateverTheMatrix) {
  const struct {
    const char* header;
    const char* renderedAs;
  } cases[] = {
      {"YUV4MPEG2 W37 H23 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG", "vuya"},
      {"YUV4MPEG2 W36 H21 C420p10 XYSCSS=420P10", "VUya"},
      {"YUV4MPEG2 W21 H9 C422p16", "Vuya"},
      {"YUV4MPEG2 W21 H9 C411", "vuya"},
      {"YUV4MPEG2 W15 H7 C444alpha", "vuya"},
      {"YUV4MPEG2 W13 H5 Cmono12", "VUya"},
  };
  const std::vector<std::string> settings{"--set", "Reduction Axis=Chroma and Luma",
                                          "--set", "Reduction Method=Compress All",
                                          "--set", "Luma Min=0",
                                          "--set", "Luma Max=100",
                                          "--set", "Chroma Min=-20",
                                          "--set", "Chroma Max=120"};
  unsigned seed = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string stream = RandomStream(c.header, 3, seed++);
    {
      std::FILE* file = std::fopen(At("in.y4m").c_str(), "wb");
      std::fwrite(stream.data(), 1, stream.size(), file);
      std::fclose(file);
    }
    for (const char* matrix : {"601", "709"}) {
      std::vector<std::string> arguments = settings;
      arguments.insert(arguments.end(), {"--matrix", matrix, At("in.y4m"),
                                         At(std::string("out") + matrix + ".y4m")});
      const ProgramResult result = RunProgram(arguments, dir_);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_NE(result.out.find(std::string("rendered as \"") + c.renderedAs + "\""),
                std::string::npos)
          << result.out;
    }
    // Y' is Y whatever the matrix: the two outputs are the same bytes.
    EXPECT_EQ(ReadWholeFile(dir_ / "out601.y4m"), ReadWholeFile(dir_ / "out709.y4m"));

    std::string inHeader;
    std::string outHeader;
    const std::vector<PlanarPicture> in = ReadPictures(dir_ / "in.y4m", inHeader);
    const std::vector<PlanarPicture> out = ReadPictures(dir_ / "out709.y4m", outHeader);
    EXPECT_EQ(outHeader, inHeader);
    ASSERT_EQ(out.size(), 3u);
    const int depth = in[0].bitDepth;
    const float lumaCode = 50.0f / static_cast<float>(219 << (depth - 8));
    const float chromaCode =
        50.0f / static_cast<float>(224 << (depth - 8)) * (kCompositeV + kCompositeU);
    // The windows, widened by the half code a written sample may lie beside them.
    LimitWindows windows;
    windows.luma = {-lumaCode, 100.0f + lumaCode};
    windows.chroma = {-20.0f - lumaCode - chromaCode, 120.0f + lumaCode + chromaCode};
    for (size_t f = 0; f < out.size(); ++f) {
      EXPECT_EQ(out[f].planes[3], in[f].planes[3]);  // alpha, when there is any
      EXPECT_GT(CountChangedPicturePixels(in[f], out[f]), 0u);
      std::vector<WorkingPixel> pixels;
      PictureToWorkingPixels(out[f], pixels);
      LegalityTally tally;
      tally.Add(pixels.data(), pixels.size(), windows);
      EXPECT_EQ(tally.outsideLuma, 0u) << "frame " << f;
      EXPECT_EQ(tally.outsideChroma, 0u) << "frame " << f;
      for (uint16_t y : out[f].planes[0]) {
        ASSERT_GE(y, 16 << (depth - 8));
        ASSERT_LE(y, 235 << (depth - 8));
      }
    }
  }
}

// Workers share a frame in bands of whole chroma rows, and one measures it
// whole: the same bytes and the same report as a frame on one thread.
TEST_F(Y4mProgramTest, AFrameSharedByWorkersIsLimitedAsAWholeOne) {
  unsigned seed = 5;
  for (const char* header :
       {"YUV4MPEG2 W40 H151 C420jpeg", "YUV4MPEG2 W22 H130 C422p10", "YUV4MPEG2 W9 H97 C444"}) {
    SCOPED_TRACE(header);
    const std::string stream = RandomStream(header, 4, seed++);
    {
      std::FILE* file = std::fopen(At("in.y4m").c_str(), "wb");
      std::fwrite(stream.data(), 1, stream.size(), file);
      std::fclose(file);
    }
    std::string report;
    auto run = [&](std::vector<std::string> arguments, const std::string& out) {
      arguments.insert(arguments.end(), {At("in.y4m"), At(out)});
      const ProgramResult result = RunProgram(arguments, dir_);
      EXPECT_EQ(result.exitCode, 0) << result.err;
      report = result.out;
      return ReadWholeFile(dir_ / out);
    };
    const std::string whole = run({"--threads", "1", "--report", "csv"}, "whole.y4m");
    const std::string wholeReport = report;
    EXPECT_EQ(whole.size(), stream.size());
    EXPECT_NE(whole, stream);
    EXPECT_EQ(run({"--threads", "7", "--report", "none"}, "bands.y4m"), whole);
    EXPECT_EQ(run({"--threads", "7", "--report", "csv"}, "measured.y4m"), whole);
    EXPECT_EQ(report, wholeReport);
  }
}

// Each worker measures its bands of a frame as it limits them (or only
// checks them) and the frame's figures are the bands' merged: every report
// style gives the bytes of one thread, and those of a frame measured whole (a
// highlight picture keeps the input whole and measures it so), with the
// target's stage after the limiter and only checking as well, on odd heights
// of many bands, the top ones inside everything and left as they are.
TEST_F(Y4mProgramTest, AStreamMeasuredInBandsReportsAsOneMeasuredWhole) {
  unsigned seed = 17;
  for (const char* header : {"YUV4MPEG2 W40 H301 C420jpeg", "YUV4MPEG2 W22 H263 C422p10"}) {
    SCOPED_TRACE(header);
    std::string stream = RandomStream(header, 3, seed++);
    GreyTop(stream, 100);
    {
      std::FILE* file = std::fopen(At("in.y4m").c_str(), "wb");
      std::fwrite(stream.data(), 1, stream.size(), file);
      std::fclose(file);
    }
    const std::vector<std::string> modes[] = {
        {At("out.y4m")}, {"--target", "r103", At("out.y4m")}, {"--check"}};
    for (const std::vector<std::string>& mode : modes) {
      SCOPED_TRACE(mode.front());
      auto report = [&](std::vector<std::string> arguments) {
        arguments.push_back(At("in.y4m"));
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        const ProgramResult result = RunProgram(arguments, dir_);
        EXPECT_EQ(result.exitCode, mode.front() == "--check" ? 3 : 0) << result.err;  // fails
        return result.out;
      };
      const std::string whole =
          report({"--threads", "1", "--report", "csv", "--highlight", At("h.png")});
      EXPECT_EQ(report({"--threads", "7", "--report", "csv", "--highlight", At("h.png")}), whole);
      EXPECT_EQ(report({"--threads", "1", "--report", "csv"}), whole);
      for (const char* style : {"text", "json", "csv"}) {
        SCOPED_TRACE(style);
        const std::string one = report({"--threads", "1", "--report", style});
        for (const char* threads : {"4", "15"}) {
          EXPECT_EQ(report({"--threads", threads, "--report", style}), one) << threads;
        }
      }
    }
  }
}

TEST_F(Y4mProgramTest, AStreamIsNotRenderedInAnotherLayout) {
  const std::string stream = RandomStream("YUV4MPEG2 W4 H2 C420jpeg", 1, 3);
  std::FILE* file = std::fopen(At("in.y4m").c_str(), "wb");
  std::fwrite(stream.data(), 1, stream.size(), file);
  std::fclose(file);
  const ProgramResult result = RunProgram({"--format", "bgra", At("in.y4m"), At("out.y4m")}, dir_);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--format does not apply to a YUV4MPEG2 stream"), std::string::npos)
      << result.err;
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"in.y4m"});
}

}  // namespace
}  // namespace vltool::testing
