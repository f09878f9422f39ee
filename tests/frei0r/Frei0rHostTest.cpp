// The frei0r plug-in in the hosts that load it: ffmpeg's frei0r filter and
// MLT's melt, pointed at the build with FREI0R_PATH, against videolimiter on
// the same raw BGRA frames. Each skips when its host program is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/ProgramRunner.h"
#include "tools/cli/ParameterAssignments.h"
#include "tools/effect/EffectSession.h"
#include "tools/frei0r/Frei0rParameters.h"

namespace {

using vltool::testing::MakeScratchFolder;
using vltool::testing::ProgramResult;
using vltool::testing::ReadWholeFile;
using vltool::testing::RunProgram;
using vltool::testing::RunProgramAt;

// Divisible by 4 in width and small enough to render quickly; 64 to 48 is also the 4:3 shape that
// the melt profile below declares.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Four bytes per BGRA pixel: 64 * 48 * 4 = 12288. The cast on the first factor makes the whole
// product a size_t.
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;
// "64x48", the form that both videolimiter's --size and ffmpeg's -s take.
const std::string kSize = std::to_string(kWidth) + "x" + std::to_string(kHeight);

// The full path of a program on PATH, or empty.
std::string FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  size_t start = 0;
  // Walks the colon-separated folders in order and returns the first match. With "/a:/b" the first
  // pass takes "/a" and moves start to 3. The second finds no colon, so substr runs to the end of
  // the string and gives "/b", and the loop ends after that try.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before any
// program opens the file.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Frames of random colours, many of them saturated beyond the composite and
// R'G'B' windows, with an alpha ramp that must come through unchanged.
std::string IllegalFrames(int count) {
  // A fixed seed, and the standard defines the sequence of mt19937, so each run works on the same
  // picture.
  std::mt19937 random(27);
  std::string bytes;
  for (int f = 0; f < count; ++f) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          // About one value in three is an arbitrary byte; the others are 0 or 255, which makes
          // strongly saturated colours frequent.
          const unsigned v = random() % 3 == 0 ? random() & 0xff : (random() & 1) * 0xff;
          bytes += static_cast<char>(v);
        }
        // Wraps at 256: in frame 0 the last pixel has 63 * 4 + 47 = 299, stored as 43. Adding f
        // makes the frames differ in alpha, so frames in the wrong order would be noticed.
        bytes += static_cast<char>((x * 4 + y + f) & 0xff);
      }
    }
  }
  return bytes;
}

// A host program run with the plug-in: under a sanitizer build, with the
// sanitizer's runtime preloaded (and the host's own leaks not counted).
ProgramResult RunHost(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& dir) {
  const std::string preload = VL_HOST_PRELOAD;
  if (preload.empty()) return RunProgramAt(program, arguments, dir);
  // Set in this process because the host program inherits its environment, and removed right after
  // the run so that programs started later, such as videolimiter, do without the preload.
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const ProgramResult result = RunProgramAt(program, arguments, dir);
  unsetenv("LD_PRELOAD");
  unsetenv("ASAN_OPTIONS");
  return result;
}

// One way of setting the effect, as each host spells it.
struct Setting {
  // Also becomes the suffix of the test name, so it has to be a plain identifier and unique in the
  // list.
  const char* name;
  std::vector<std::string> programSets;  // videolimiter --set
  // Values are separated by bars and go by position, so those in front have to be spelled out to
  // reach a later one.
  std::string ffmpegParams;              // frei0r=filter_params=, in parameter order
  // One name=value property each, so parameters that stay at their default can be left out. The
  // name may also be the parameter's index.
  std::vector<std::string> meltProperties;
};

// Each row says the same thing in three spellings. The hosts take sliders as 0 to 1 over the valid
// range: Luma Max runs from 70 to 130, so 95 is 25 / 60 = 0.41666..., and Highlight Threshold 160
// is 160 / 255 = 0.62745.... In "3=3" the first 3 is the index of Reduction Axis counted from 0,
// and the second is its choice counted from 1, Chroma and Luma.
const Setting kSettings[] = {
    {"Defaults", {}, "", {}},
    {"LumaAxisLumaMax95",
     {"Reduction Axis=Luma", "Luma Max=95"},
     "n|Horizontal|0.5|luma|0.5|0.4166666666666667",
     {"Reduction Axis=luma", "Luma Max=0.4166666666666667"}},
    {"BothAxesHighlightsAt160",
     {"Reduction Axis=Chroma and Luma", "Reduction Method=Highlights Compression",
      "Highlight Threshold=160"},
     "n|Horizontal|0.5|Chroma and Luma|0.5|0.5|0|1|0|1|Highlights "
     "Compression|0.25098039215686274|0.0392156862745098|0.6274509803921569",
     {"3=3", "Reduction Method=Highlights Compression", "Highlight Threshold=0.6274509803921569"}},
};

// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

class Frei0rHostTest : public ::testing::TestWithParam<Setting> {
 protected:
  // Restores the environment for every test, because some tests point FREI0R_PATH or
  // VIDEOLIMITER_MODULE elsewhere and an outer shell may have set them too. The frames are written
  // last, into a folder of the test's own that TearDown deletes.
  void SetUp() override {
    ffmpeg_ = FindTool("ffmpeg");
    melt_ = FindTool("melt");
    dir_ = MakeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("FREI0R_PATH", VL_FREI0R_DIR, 1);
    unsetenv("VIDEOLIMITER_MODULE");
    input_ = IllegalFrames(3);
    WriteFile(dir_ / "in.bgra", input_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void NeedFfmpeg() {
    if (ffmpeg_.empty()) GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
  }

  // videolimiter on `in.bgra`, rendered in the "bgra" layout.
  std::string ProgramFrames(const std::vector<std::string>& sets) {
    // Gives the reference picture for the current content of in.bgra, so a test that wants other
    // input must rewrite that file first.
    std::vector<std::string> args{"--report", "none", "--raw", "bgra", "--size", kSize};
    for (const std::string& s : sets) {
      args.push_back("--set");
      args.push_back(s);
    }
    args.push_back("in.bgra");
    args.push_back("program.bgra");
    const ProgramResult run = RunProgram(args, dir_);
    // An expectation, not an assert: the assert macros return without a value and cannot be used
    // in a function that returns a string.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ReadWholeFile(dir_ / "program.bgra");
  }

  ProgramResult Ffmpeg(const std::vector<std::string>& graph) {
    // Options before -i describe the raw input, which has no header to tell its size or format;
    // those in graph come after it and apply to the output. With -y an existing output is
    // overwritten, as happens when a test runs several cases into one file.
    std::vector<std::string> args{"-nostdin", "-v", "verbose", "-y", "-f", "rawvideo",
                                  "-pix_fmt", "bgra", "-s", kSize, "-i", "in.bgra"};
    args.insert(args.end(), graph.begin(), graph.end());
    return RunHost(ffmpeg_, args, dir_);
  }

  // ffmpeg's frei0r filter with `params` on `in.bgra`, into `out`.
  ProgramResult FfmpegFrei0r(const std::string& params, const std::string& out) {
    std::string filter = "frei0r=filter_name=videolimiter";
    // With no parameters the option is left out entirely, so the plug-in runs on its own defaults.
    if (!params.empty()) filter += ":filter_params=" + params;
    return Ffmpeg({"-vf", filter, "-f", "rawvideo", "-pix_fmt", "bgra", out});
  }

  std::string ffmpeg_;
  std::string melt_;
  std::filesystem::path dir_;
  std::string input_;
};

// Renders the same input once through videolimiter and once through ffmpeg with the plug-in, and
// asks for identical bytes, alpha included, over three frames.
TEST_P(Frei0rHostTest, FfmpegFilterGivesTheProgramsBytes) {
  NeedFfmpeg();
  const Setting& setting = GetParam();
  const std::string expected = ProgramFrames(setting.programSets);
  ASSERT_EQ(expected.size(), input_.size());
  // Were the reference equal to the input, a filter that does nothing would pass too. Using
  // ASSERT_TRUE instead of ASSERT_NE keeps a failure from printing 36864 bytes twice.
  ASSERT_TRUE(expected != input_) << "the picture must need limiting";
  const ProgramResult run = FfmpegFrei0r(setting.ffmpegParams, "frei0r.bgra");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The plug-in starts its complaints with this prefix, so finding it means that a value was
  // refused or something failed although ffmpeg exited with 0.
  EXPECT_EQ(run.err.find("videolimiter (frei0r)"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadWholeFile(dir_ / "frei0r.bgra") == expected);
}

// melt with a profile of the picture's size, four frames rendered at once on
// MLT's threads: each the program's bytes.
TEST_P(Frei0rHostTest, MeltRendersTheProgramsPixelsOnItsThreads) {
  NeedFfmpeg();
  if (melt_.empty()) GTEST_SKIP() << "melt is not installed (Debian package melt)";
  // melt 7.12 hangs at start with a sanitizer's runtime preloaded, with or
  // without the plug-in.
  if (std::string(VL_HOST_PRELOAD) != "") GTEST_SKIP() << "melt does not run under a sanitizer";
  const Setting& setting = GetParam();
  // melt gets a still picture: the first raw frame, turned into a PNG by ffmpeg. PNG is lossless,
  // so melt starts from the same pixels as videolimiter.
  WriteFile(dir_ / "first.bgra", input_.substr(0, kFrameBytes));
  ASSERT_EQ(RunProgramAt(ffmpeg_, {"-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra",
                                   "-s", kSize, "-i", "first.bgra", "in.png"}, dir_).exitCode, 0);
  // Cuts the reference input down to that same frame. It has to happen before ProgramFrames, which
  // reads in.bgra.
  WriteFile(dir_ / "in.bgra", input_.substr(0, kFrameBytes));
  const std::string expected = ProgramFrames(setting.programSets);
  // The profile has the picture's own size and square pixels, and 64 to 48 is 4:3, so melt has no
  // reason to scale the picture, which would change its pixels.
  WriteFile(dir_ / "profile",
            "description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth=" +
                std::to_string(kWidth) + "\nheight=" + std::to_string(kHeight) +
                "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                "display_aspect_num=4\ndisplay_aspect_den=3\ncolorspace=601\n");
  constexpr int kFrames = 8;
  // The out point is the index of the last frame and is itself included, hence kFrames - 1: out=7
  // gives eight frames.
  std::vector<std::string> args{"-quiet", "-profile", (dir_ / "profile").string(), "in.png",
                                "out=" + std::to_string(kFrames - 1), "-attach",
                                "frei0r.videolimiter"};
  args.insert(args.end(), setting.meltProperties.begin(), setting.meltProperties.end());
  // In real_time the number is the count of threads, and a negative one tells MLT never to drop a
  // frame. That makes the exact size check below possible.
  for (const char* a : {"-consumer", "avformat:melt.bgra", "f=rawvideo", "pix_fmt=bgra",
                        "real_time=-4"}) {
    args.push_back(a);
  }
  const ProgramResult run = RunHost(melt_, args, dir_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("videolimiter (frei0r)"), std::string::npos) << run.err;
  const std::string frames = ReadWholeFile(dir_ / "melt.bgra");
  // Must hold before the loop, where compare would throw for an offset beyond the end of the
  // string.
  ASSERT_EQ(frames.size(), kFrames * kFrameBytes);
  for (int f = 0; f < kFrames; ++f) {
    // The input is a still, so every frame is compared with the one reference frame; frame f
    // starts at f * 12288.
    EXPECT_TRUE(frames.compare(f * kFrameBytes, kFrameBytes, expected) == 0) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, Frei0rHostTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

using Frei0rInstancesTest = Frei0rHostTest;

// Two instances with different settings in one filter graph: neither sees the other's.
TEST_F(Frei0rInstancesTest, TwoInstancesAtOnceGiveTheBitsOfOne) {
  NeedFfmpeg();
  // Picks the rows of kSettings by index, so a change in their order changes what is tested here.
  const std::string first = ProgramFrames(kSettings[1].programSets);
  const std::string second = ProgramFrames(kSettings[2].programSets);
  // If the two references were equal, settings leaking from one instance into the other could not
  // be seen.
  ASSERT_TRUE(first != second);
  // The graph splits the input into two copies and gives each its own filter instance. Each -map
  // then opens a separate output file with its own format options.
  const ProgramResult run =
      Ffmpeg({"-filter_complex",
              "[0:v]split[a][b];[a]frei0r=filter_name=videolimiter:filter_params=" +
                  kSettings[1].ffmpegParams +
                  "[x];[b]frei0r=filter_name=videolimiter:filter_params=" +
                  kSettings[2].ffmpegParams + "[y]",
              "-map", "[x]", "-f", "rawvideo", "-pix_fmt", "bgra", "first.bgra", "-map", "[y]",
              "-f", "rawvideo", "-pix_fmt", "bgra", "second.bgra"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(ReadWholeFile(dir_ / "first.bgra") == first);
  EXPECT_TRUE(ReadWholeFile(dir_ / "second.bgra") == second);
}

// A value the effect cannot take is refused with one line naming it; the
// instance keeps the value it had (here the default).
TEST_F(Frei0rInstancesTest, ValuesOutsideTheParametersAreRefusedAndKept) {
  // In each case only the last value is refused, and those before it leave the picture at its
  // default. The output must therefore match a run with no settings at all.
  NeedFfmpeg();
  const std::string defaults = ProgramFrames({});
  // 1.5 and -0.01 lie on either side of the slider's 0 to 1, "Chroma and" is only the start of a
  // choice's name, and 5 is one past the four choices of Reduction Axis.
  const struct {
    std::string params;
    std::string message;
  } cases[] = {
      {"n|Sideways", "\"Layout\" takes one of \"Horizontal\", \"Vertical\""},
      {"n|Horizontal|1.5", "\"Split View Percent\" takes 0 to 1"},
      {"n|Horizontal|-0.01", "\"Split View Percent\" takes 0 to 1"},
      {"n|Horizontal|0.5|Chroma and", "\"Reduction Axis\" takes one of"},
      {"n|Horizontal|0.5|5", "\"Reduction Axis\" takes one of"},
  };
  for (const auto& c : cases) {
    const ProgramResult run = FfmpegFrei0r(c.params, "frei0r.bgra");
    // A refused value is reported but does not stop the filter, so ffmpeg still succeeds and
    // writes its output.
    EXPECT_EQ(run.exitCode, 0) << c.params << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.params << "\n" << run.err;
    EXPECT_TRUE(ReadWholeFile(dir_ / "frei0r.bgra") == defaults) << c.params;
  }
}

// Without the module no instance is made: ffmpeg fails and the line names the file.
TEST_F(Frei0rInstancesTest, WithoutItsModuleTheFilterFailsNamingTheFile) {
  NeedFfmpeg();
  // A path in the test's fresh folder, where nothing creates such a file.
  const std::string missing = (dir_ / "no-such-module.so").string();
  setenv("VIDEOLIMITER_MODULE", missing.c_str(), 1);
  const ProgramResult run = FfmpegFrei0r("", "frei0r.bgra");
  // Cleared as soon as the run is over, before the checks, so that no outcome leaves it set.
  unsetenv("VIDEOLIMITER_MODULE");
  EXPECT_NE(run.exitCode, 0);
  // By shell convention a death by signal shows as 128 plus the signal number. Together with the
  // check above this asks for an ordinary failure, 1 to 127.
  EXPECT_LT(run.exitCode, 128) << "ffmpeg died of a signal";
  EXPECT_NE(run.err.find("videolimiter (frei0r): " + missing + ": "), std::string::npos) << run.err;
}

// Installed under a prefix, the plug-in renders through the module installed
// with it, not the build's.
TEST_F(Frei0rInstancesTest, InstalledPluginLoadsTheInstalledModule) {
  NeedFfmpeg();
  const std::filesystem::path prefix = dir_ / "prefix";
  // Installs the existing build tree into the scratch folder, so the system is left alone and
  // TearDown removes the copy again.
  const ProgramResult install = RunProgramAt(
      FindTool("cmake"), {"--install", VL_BUILD_DIR, "--prefix", prefix.string()}, dir_);
  ASSERT_EQ(install.exitCode, 0) << install.err;
  const std::string expected = ProgramFrames({});
  // Replaces the build's folder from SetUp for the rest of this test; the next SetUp puts it back.
  setenv("FREI0R_PATH", (prefix / "lib" / "frei0r-1").c_str(), 1);
  const ProgramResult run = FfmpegFrei0r("", "frei0r.bgra");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Resolves symbolic links and dots in the path, so that it can be compared literally with the
  // one the plug-in reports.
  const std::string module =
      std::filesystem::weakly_canonical(prefix / VL_MODULE_INSTALL_DIR / VL_MODULE_FILE_NAME)
          .string();
  // The pictures alone could not tell the two modules apart, as both render the same bytes. The
  // reported path shows which one was loaded.
  EXPECT_NE(run.err.find("(module " + module + ")"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadWholeFile(dir_ / "frei0r.bgra") == expected);
}

// The translation on its own, against the module's registered parameters.
class Frei0rParametersTest : public ::testing::Test {
 protected:
  // Members are initialized in the order they are declared, so session_ has to stay in front of
  // parameters_, which is built from its definitions.
  Frei0rParametersTest()
      : session_(VL_MODULE_PATH), parameters_(vltool::SettableParameters(session_.definitions())) {}

  const vltool::SettableParameter& Named(const std::string& name) const {
    for (const auto& p : parameters_) {
      if (p.name == name) return p;
    }
    // There is no reference to return for an unknown name. The exception fails the test with the
    // name in its message.
    throw std::runtime_error("no parameter " + name);
  }

  vltool::EffectSession session_;
  std::vector<vltool::SettableParameter> parameters_;
};

// The real sliders supply the ranges. With 70 to 130, 25 / 60 gives 70 + 25 = 95, and the rounded
// 0.4166666666666667 must give exactly 95 as well. A value outside 0 to 1 yields no result instead
// of being clamped, even when it misses by only 1e-12.
TEST_F(Frei0rParametersTest, SlidersSpanTheirValidRangeAndLandOnTheirDecimals) {
  const FloatSliderValue& lumaMax = Named("Luma Max").record->valueArea.slider;
  const FloatSliderValue& threshold = Named("Highlight Threshold").record->valueArea.slider;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const FloatSliderValue* slider;
    double unit;
    std::optional<double> value;
  } cases[] = {
      {&lumaMax, 0.0, 70.0},
      {&lumaMax, 1.0, 130.0},
      {&lumaMax, 0.5, 100.0},
      {&lumaMax, 25.0 / 60.0, 95.0},
      {&lumaMax, 0.4166666666666667, 95.0},
      {&lumaMax, 0.123456789, 70.0 + 0.123456789 * 60.0},  // between decimals: as given
      {&threshold, 160.0 / 255.0, 160.0},
      {&threshold, 0.6274509803921569, 160.0},
      {&lumaMax, -1e-12, std::nullopt},
      {&lumaMax, 1.0000001, std::nullopt},
      {&lumaMax, nan, std::nullopt},
      {&lumaMax, std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> value = vlfrei0r::SliderValueFromUnit(c.unit, *c.slider);
    // An assert, because both optionals are dereferenced below and each has to hold a value by
    // then.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.unit;
    if (value) {
      // Compared exactly, to show that a value close to one of the slider's decimals lands on it
      // without a rounding remainder.
      EXPECT_EQ(*value, *c.value) << c.unit;
      // The way back needs a tolerance, since landing on a decimal may have moved the value
      // slightly away from the given unit.
      EXPECT_NEAR(vlfrei0r::UnitFromSliderValue(*value, *c.slider), c.unit, 1e-12);
    }
  }
}

// Choices count from 1. Case and surrounding spaces do not matter, but the name must be complete:
// "Chroma and" is refused although one choice begins with it. Reduction Axis has four choices, so
// "0" and "5" fall just outside, and "1.5" is not rounded.
TEST_F(Frei0rParametersTest, PopupsTakeTheProgramsNamesAndNumbersOnly) {
  const vltool::SettableParameter& axis = Named("Reduction Axis");
  const struct {
    const char* text;
    std::optional<int32_t> choice;
  } cases[] = {
      {"Luma", 1}, {"luma", 1}, {"CHROMA AND LUMA", 3}, {" Smart Limit ", 4}, {"2", 2},
      {"0", std::nullopt}, {"5", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
      {"Chroma and", std::nullopt}, {"Reduction Axis=Luma", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vlfrei0r::PopupChoiceFromName(c.text, axis), c.choice) << c.text;
  }
  EXPECT_EQ(vlfrei0r::PopupChoiceName(axis, 3), "Chroma and Luma");
}

// The switch lies at 0.5 itself, which already counts as on. 2.0 and NaN give no value at all,
// where a bare comparison with 0.5 would have turned them into on and off.
TEST_F(Frei0rParametersTest, BoolsAreOnFromOneHalf) {
  EXPECT_EQ(vlfrei0r::CheckboxValueFromBool(0.0), 0);
  EXPECT_EQ(vlfrei0r::CheckboxValueFromBool(0.49), 0);
  EXPECT_EQ(vlfrei0r::CheckboxValueFromBool(0.5), 1);
  EXPECT_EQ(vlfrei0r::CheckboxValueFromBool(1.0), 1);
  EXPECT_EQ(vlfrei0r::CheckboxValueFromBool(2.0), std::nullopt);
  EXPECT_EQ(vlfrei0r::CheckboxValueFromBool(std::numeric_limits<double>::quiet_NaN()),
            std::nullopt);
}

// The installed Kdenlive description names every parameter in the plug-in's
// order, with the sliders' real ranges and the popups' names.
TEST_F(Frei0rParametersTest, KdenliveDescriptionListsEveryParameterInOrder) {
  const std::string xml = ReadWholeFile(VL_KDENLIVE_XML);
  ASSERT_NE(xml.find("<effect tag=\"frei0r.videolimiter\""), std::string::npos);
  // Search position, which only moves forward. A parameter listed earlier than its turn is
  // therefore not found, and that is how the order is checked.
  size_t at = 0;
  for (const auto& p : parameters_) {
    const size_t found = xml.find("name=\"" + p.name + "\"", at);
    ASSERT_NE(found, std::string::npos) << p.name;
    at = found;
    const size_t end = xml.find("</parameter>", at);
    // The slice runs from the name attribute to the end of that parameter's element, so a range or
    // choice belonging to another parameter cannot satisfy the checks. It also means that min and
    // max have to come after the name.
    const std::string entry = xml.substr(at, end - at);
    if (p.record->parameterType == kParamTypeFloatSlider) {
      const FloatSliderValue& s = p.record->valueArea.slider;
      char range[128];
      // %g drops trailing zeros, so Luma Max is looked up as min="70" max="130" and the
      // description has to write its numbers the same way.
      std::snprintf(range, sizeof range, "min=\"%g\" max=\"%g\"", s.validMin, s.validMax);
      EXPECT_NE(entry.find(range), std::string::npos) << entry;
    }
    // Does nothing for a parameter without choices. For the others the names may appear anywhere
    // in the element; their order is not checked.
    for (const std::string& choice : p.choices) {
      EXPECT_NE(entry.find(choice), std::string::npos) << entry;
    }
  }
}

}  // namespace
