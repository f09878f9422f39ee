// The GStreamer element in GStreamer's own programs: gst-inspect-1.0 sees it,
// gst-launch-1.0 pipelines write what videolimiter writes for the same frames
// as a YUV4MPEG2 stream, and bad settings stop the pipeline with a message.
// Skipped where GStreamer's tools are not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRunner.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

class GstElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(VL_GST_LAUNCH).empty() || std::string(VL_GST_INSPECT).empty()) {
      GTEST_SKIP() << "gst-launch-1.0 and gst-inspect-1.0 are not installed (gstreamer1.0-tools)";
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test->name();
    std::replace(name.begin(), name.end(), '/', '-');  // a parameterised test's
    dir_ = fs::temp_directory_path() / ("vl-gst-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The built element, and a registry of the test's own so that no cache
    // elsewhere decides which element is found.
    setenv("GST_PLUGIN_PATH", VL_ELEMENT_DIR, 1);
    setenv("GST_REGISTRY", (dir_ / "registry.bin").c_str(), 1);
    // A sanitized element in GStreamer's own programs: they get the
    // sanitizer's runtime first, load the element themselves rather than in
    // the registry scanner, and leave their own allocations unchecked.
    if (!std::string(VL_SANITIZER_PRELOAD).empty()) {
      setenv("LD_PRELOAD", VL_SANITIZER_PRELOAD, 1);
      setenv("GST_REGISTRY_FORK", "no", 1);
      const char* options = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             ((options != nullptr ? std::string(options) + ":" : "") + "detect_leaks=0").c_str(), 1);
    }
  }
  void TearDown() override {
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  // videotestsrc frames of `caps`: the raw frames into raw.bin, the same
  // frames through videolimiter (with `settings`) into `limited`.
  std::vector<std::string> Pipeline(const std::string& pattern, const std::string& caps,
                                    const std::vector<std::string>& settings,
                                    const std::string& limited) const {
    std::vector<std::string> a{"-q",
                               "videotestsrc",
                               "num-buffers=3",
                               "pattern=" + pattern,
                               "!",
                               caps,
                               "!",
                               "tee",
                               "name=t",
                               "!",
                               "queue",
                               "!",
                               "filesink",
                               "location=raw.bin",
                               "t.",
                               "!",
                               "queue",
                               "!",
                               "videolimiter"};
    a.insert(a.end(), settings.begin(), settings.end());
    a.insert(a.end(), {"!", "filesink", "location=" + limited});
    return a;
  }

  ProgramResult Launch(const std::vector<std::string>& arguments) const {
    return RunProgramAt(VL_GST_LAUNCH, arguments, dir_);
  }

  // The frames of raw.bin as a YUV4MPEG2 stream through videolimiter, the
  // frames' planes of its output back-to-back.
  std::string LimitedByProgram(const std::string& header, size_t frameBytes,
                               const std::vector<std::string>& sets) const {
    const std::string raw = ReadWholeFile(dir_ / "raw.bin");
    EXPECT_EQ(raw.size() % frameBytes, 0u);
    std::string stream = header + "\n";
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
      stream += "FRAME\n" + raw.substr(at, frameBytes);
    }
    std::ofstream(dir_ / "in.y4m", std::ios::binary) << stream;
    std::vector<std::string> arguments;
    for (const std::string& s : sets) arguments.insert(arguments.end(), {"--set", s});
    arguments.insert(arguments.end(), {"--report", "none", "-o", "out.y4m", "in.y4m"});
    const ProgramResult run = RunProgram(arguments, dir_);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string out = ReadWholeFile(dir_ / "out.y4m");
    std::string planes;
    for (size_t at = out.find('\n') + 1; at < out.size(); at += 6 + frameBytes) {
      planes += out.substr(at + 6, frameBytes);
    }
    return planes;
  }

  fs::path dir_;
};

TEST_F(GstElementTest, InspectListsTheParametersAsProperties) {
  const ProgramResult run = RunProgramAt(VL_GST_INSPECT, {"videolimiter"}, dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* text : {"reduction-axis", "luma-max", "shadow-softness", "show-split-view",
                           "chroma-and-luma", "smart-limit", "highlights-and-shadows-compression",
                           "I422_10LE", "Y444_12LE", "AYUV", "BGRA", VL_MODULE_PATH}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << " missing from\n" << run.out;
  }
}

struct FormatCase {
  const char* format;
  const char* y4mChroma;
  size_t frameBytes;  // 64 x 48: rows of every plane a multiple of 4 bytes, so unpadded
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.format;
}

class GstElementFormatTest : public GstElementTest,
                             public ::testing::WithParamInterface<FormatCase> {};

// smpte100's bars are well outside the luma window: the frames change, and
// exactly as the program changes them.
TEST_P(GstElementFormatTest, PipelineWritesTheSamplesTheProgramWrites) {
  const FormatCase& c = GetParam();
  const std::string caps =
      std::string("video/x-raw,format=") + c.format + ",width=64,height=48,framerate=25/1";
  const ProgramResult run =
      Launch(Pipeline("smpte100", caps, {"reduction-axis=luma", "luma-max=95"}, "limited.bin"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string limited = ReadWholeFile(dir_ / "limited.bin");
  ASSERT_EQ(limited.size(), 3 * c.frameBytes);
  EXPECT_NE(limited, ReadWholeFile(dir_ / "raw.bin"));
  const std::string header = std::string("YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C") + c.y4mChroma;
  EXPECT_TRUE(limited ==
              LimitedByProgram(header, c.frameBytes, {"Reduction Axis=Luma", "Luma Max=95"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, GstElementFormatTest,
                         ::testing::Values(FormatCase{"I420", "420jpeg", 64 * 48 * 3 / 2},
                                           FormatCase{"Y42B", "422", 64 * 48 * 2},
                                           FormatCase{"I422_10LE", "422p10", 64 * 48 * 2 * 2},
                                           FormatCase{"I420_10LE", "420p10", 64 * 48 * 3},
                                           FormatCase{"Y444_12LE", "444p12", 64 * 48 * 3 * 2}),
                         [](const auto& info) { return std::string(info.param.format); });

// AYUV frames' samples as the planes of 4:4:4 with alpha (Y', Cb, Cr, A).
std::string AyuvAsPlanes(const std::string& frames, size_t pixels) {
  std::string planes;
  for (size_t at = 0; at + 4 * pixels <= frames.size(); at += 4 * pixels) {
    for (const size_t component : {1, 2, 3, 0}) {
      for (size_t i = 0; i < pixels; ++i) planes += frames[at + 4 * i + component];
    }
  }
  return planes;
}

// The packed formats: AYUV as videolimiter limits a 444alpha stream, BGRA as
// it limits raw bgra frames.
TEST_F(GstElementTest, PackedFramesComeOutAsTheProgramLimitsThem) {
  const std::vector<std::string> settings{"reduction-axis=luma", "luma-max=95"};
  const std::vector<std::string> sets{"Reduction Axis=Luma", "Luma Max=95"};
  const size_t pixels = 64 * 48;
  for (const std::string format : {"AYUV", "BGRA"}) {
    const ProgramResult run = Launch(
        Pipeline("smpte100", "video/x-raw,format=" + format + ",width=64,height=48,framerate=25/1",
                 settings, "limited.bin"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string raw = ReadWholeFile(dir_ / "raw.bin");
    const std::string limited = ReadWholeFile(dir_ / "limited.bin");
    ASSERT_EQ(limited.size(), 3 * 4 * pixels) << format;
    EXPECT_NE(limited, raw) << format;
    if (format == "AYUV") {
      std::ofstream(dir_ / "raw.bin", std::ios::binary) << AyuvAsPlanes(raw, pixels);
      EXPECT_TRUE(AyuvAsPlanes(limited, pixels) ==
                  LimitedByProgram("YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C444alpha", 4 * pixels, sets));
    } else {
      std::vector<std::string> arguments{"--raw", "bgra", "--size", "64x48"};
      for (const std::string& s : sets) arguments.insert(arguments.end(), {"--set", s});
      arguments.insert(arguments.end(), {"--report", "none", "-o", "out.raw", "raw.bin"});
      const ProgramResult program = RunProgram(arguments, dir_);
      ASSERT_EQ(program.exitCode, 0) << program.err;
      EXPECT_TRUE(ReadWholeFile(dir_ / "out.raw") == limited);
    }
  }
}

// A legal picture comes out as it went in, bit for bit.
TEST_F(GstElementTest, LegalFramesPassUntouched) {
  for (const std::string format : {"I422_10LE", "I420", "AYUV", "BGRA"}) {
    const ProgramResult run = Launch(Pipeline(
        "gradient", "video/x-raw,format=" + format + ",width=64,height=48", {}, "limited.bin"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadWholeFile(dir_ / "limited.bin") == ReadWholeFile(dir_ / "raw.bin")) << format;
  }
}

// Two pipelines in two processes at once, each with its own element and
// session, write what one writes alone.
TEST_F(GstElementTest, TwoPipelinesAtOnceWriteWhatOneWrites) {
  const std::string caps = "video/x-raw,format=I420_10LE,width=64,height=48";
  const std::vector<std::string> settings{"reduction-axis=chroma-and-luma", "chroma-max=90"};
  ASSERT_EQ(Launch(Pipeline("smpte100", caps, settings, "alone.bin")).exitCode, 0);
  const fs::path errA = dir_ / "a.err";
  const fs::path errB = dir_ / "b.err";
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  auto pipeline = [&](const char* out) {
    std::vector<std::string> a = Pipeline("smpte100", caps, settings, out);
    // each its own copy of the raw frames
    for (std::string& s : a) {
      if (s == "location=raw.bin") s = std::string("location=raw-") + out;
    }
    return a;
  };
  const pid_t a = StartProgramAt(VL_GST_LAUNCH, pipeline("a.bin"), dir_, null, null, errA);
  const pid_t b = StartProgramAt(VL_GST_LAUNCH, pipeline("b.bin"), dir_, null, null, errB);
  EXPECT_EQ(WaitForExit(a), 0) << ReadWholeFile(errA);
  EXPECT_EQ(WaitForExit(b), 0) << ReadWholeFile(errB);
  close(null);
  const std::string alone = ReadWholeFile(dir_ / "alone.bin");
  ASSERT_FALSE(alone.empty());
  EXPECT_TRUE(ReadWholeFile(dir_ / "a.bin") == alone);
  EXPECT_TRUE(ReadWholeFile(dir_ / "b.bin") == alone);
}

// Like level for sound: one element message per interval of video, with
// the shares outside each window before and after.
TEST_F(GstElementTest, PostsTheSharesOutsideTheWindowsEveryInterval) {
  const struct {
    std::vector<std::string> settings;
    size_t messages;  // for two seconds of video
  } cases[] = {{{}, 2}, {{"interval=500000000"}, 4}, {{"post-messages=false"}, 0}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments{
        "-m",
        "videotestsrc",
        "num-buffers=50",
        "pattern=smpte100",
        "!",
        "video/x-raw,format=I422_10LE,width=64,height=48,framerate=25/1",
        "!",
        "videolimiter",
        "reduction-axis=luma",
        "luma-max=95"};
    arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
    arguments.insert(arguments.end(), {"!", "fakesink"});
    const ProgramResult run = Launch(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> messages;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("(element): videolimiter,") != std::string::npos) messages.push_back(line);
    }
    ASSERT_EQ(messages.size(), c.messages) << run.out;
    for (const std::string& m : messages) {
      // smpte100's bars: luma outside 95 % before, none after; the chroma
      // windows are not what this axis holds
      EXPECT_NE(m.find("before-luma=(double)14.0625"), std::string::npos) << m;
      EXPECT_NE(m.find("after-luma=(double)0,"), std::string::npos) << m;
      EXPECT_NE(m.find("before-chroma=(double)"), std::string::npos) << m;
      EXPECT_NE(m.find("after-signal=(double)"), std::string::npos) << m;
    }
    if (c.messages == 2) {
      EXPECT_NE(messages[1].find("running-time=(guint64)1000000000, "), std::string::npos);
      EXPECT_NE(messages[1].find("frames=(guint64)25,"), std::string::npos);
    }
  }
}

// Values the parameter does not take: the pipeline does not run, and the
// message names the property and the value.
TEST_F(GstElementTest, BadSettingsStopThePipelineNamingThem) {
  const struct {
    const char* setting;
    const char* named;
  } cases[] = {{"luma-max=200", "luma-max=200"},
               {"shadow-threshold=-1", "shadow-threshold=-1"},
               {"reduction-axis=sideways", "reduction-axis"}};
  for (const auto& c : cases) {
    fs::remove(dir_ / "limited.bin");
    const ProgramResult run =
        Launch(Pipeline("smpte100", "video/x-raw,format=I420", {c.setting}, "limited.bin"));
    // gst-launch-1.0's own failures (a pipeline it could not build, or that
    // would not start), not a signal
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 255) << c.setting << ": " << run.exitCode;
    EXPECT_NE((run.out + run.err).find(c.named), std::string::npos) << c.setting << ":\n"
                                                                    << run.out << run.err;
    EXPECT_TRUE(!fs::exists(dir_ / "limited.bin") || fs::file_size(dir_ / "limited.bin") == 0)
        << c.setting;
  }
}

// Installed, the element loads the module beside it in lib/videolimiter/;
// one that is no module stops the pipeline with a message naming that file.
TEST_F(GstElementTest, ABrokenInstalledModuleStopsThePipelineNamingIt) {
  const fs::path elements = dir_ / "prefix" / "lib" / "gstreamer-1.0";
  const fs::path modules = dir_ / "prefix" / "lib" / "videolimiter";
  fs::create_directories(elements);
  fs::create_directories(modules);
  fs::copy_file(VL_ELEMENT_FILE, elements / fs::path(VL_ELEMENT_FILE).filename());
  const fs::path module = modules / fs::path(VL_MODULE_PATH).filename();
  std::ofstream(module) << "not a module\n";
  setenv("GST_PLUGIN_PATH", elements.c_str(), 1);
  const ProgramResult run =
      Launch({"videotestsrc", "num-buffers=1", "!", "videolimiter", "!", "fakesink"});
  EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 255) << run.exitCode << ": " << run.err;
  EXPECT_NE((run.out + run.err).find(module.string()), std::string::npos) << run.out << run.err;
}

}  // namespace
}  // namespace vltool::testing
