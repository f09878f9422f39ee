// videolimiter's quality control end to end: the output measured as written,
// frames named by number and time, the verdict and its exit code, and the
// pictures.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/ProgramRunner.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

// A YUV4MPEG2 stream (4:4:4, or 4:2:0 with `subsampled`) at 25 frames a
// second; `sample(frame, plane, i)` gives each sample as an 8-bit code, scaled
// to the depth.
std::string Stream(int width, int height, int frames, int bits,
                   const std::function<unsigned(int, int, int)>& sample, bool subsampled = false) {
  std::string stream = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                       " F25:1 Ip A1:1 C" + (subsampled ? "420" : "444") +
                       (bits > 8 ? "p" + std::to_string(bits) : "") + "\n";
  for (int f = 0; f < frames; ++f) {
    stream += "FRAME\n";
    for (int p = 0; p < 3; ++p) {
      const int samples = p > 0 && subsampled ? (width / 2) * (height / 2) : width * height;
      for (int i = 0; i < samples; ++i) {
        const unsigned code = sample(f, p, i) << (bits - 8);
        stream += static_cast<char>(code & 0xFF);
        if (bits > 8) stream += static_cast<char>(code >> 8);
      }
    }
  }
  return stream;
}

// The JSON object that follows the first `"key": ` at or after `from`.
std::string JsonObject(const std::string& json, const std::string& key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\": {", from);
  if (at == std::string::npos) return "";
  const size_t open = json.find('{', at);
  int depth = 0;
  for (size_t i = open; i < json.size(); ++i) {
    depth += json[i] == '{' ? 1 : json[i] == '}' ? -1 : 0;
    if (depth == 0) return json.substr(open, i + 1 - open);
  }
  return "";
}

struct Rgb8 {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

Rgb8 ReadRgb8(const fs::path& path) {
  Rgb8 picture;
  auto in = OIIO::ImageInput::open(path.string());
  if (!in) return picture;
  picture.width = in->spec().width;
  picture.height = in->spec().height;
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, picture.pixels.data());
  return picture;
}

class QualityProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }
  ProgramResult Run(const std::vector<std::string>& arguments) {
    return RunProgram(arguments, dir_);
  }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// Samples well beyond every window: random Y', Cb, Cr over the whole range.
unsigned RandomSample(int frame, int plane, int i) {
  std::mt19937 random(static_cast<unsigned>(frame * 7919 + plane * 104729 + i));
  return random() % 256;
}

TEST_F(QualityProgramTest, TheOutputColumnIsWhatTheWrittenFileHolds) {
  // The float result of the limiter lands on the limits; the written file is
  // rounded to its depth. The report's output column must be the written file.
  struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::vector<std::string> settings;
  };
  const std::vector<Case> cases{
      {"8-bit stream", "in8.y4m", "out8.y4m", {"--set", "Reduction Axis=Chroma and Luma"}},
      {"10-bit stream", "in10.y4m", "out10.y4m", {"--set", "Signal Max=110"}},
      {"8-bit 4:2:0 stream", "in8-420.y4m", "out8-420.y4m", {}},
      {"10-bit 4:2:0 stream",
       "in10-420.y4m",
       "out10-420.y4m",
       {"--set", "Reduction Axis=Chroma", "--set", "Chroma Max=100"}},
      {"8-bit PNG", "in.png", "out.png", {"--set", "Reduction Axis=Luma"}},
  };
  Write("in8.y4m", Stream(48, 16, 3, 8, RandomSample));
  Write("in10.y4m", Stream(48, 16, 3, 10, RandomSample));
  Write("in8-420.y4m", Stream(48, 16, 3, 8, RandomSample, true));
  Write("in10-420.y4m", Stream(48, 16, 3, 10, RandomSample, true));
  ASSERT_EQ(Run({"--check", "--report", "none", At("in8.y4m")}).exitCode, 3);
  {
    // Random R'G'B': composite peaks well beyond the windows.
    std::vector<unsigned char> rgb(48 * 16 * 3);
    std::mt19937 random(3);
    for (unsigned char& v : rgb) v = static_cast<unsigned char>(random() % 256);
    auto out = OIIO::ImageOutput::create(At("in.png"));
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(At("in.png"), OIIO::ImageSpec(48, 16, 3, OIIO::TypeDesc::UINT8)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, rgb.data()));
    ASSERT_TRUE(out->close());
  }
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.settings;
    arguments.insert(arguments.end(), {"--report", "json", At(c.input), At(c.output)});
    const ProgramResult limited = Run(arguments);
    ASSERT_EQ(limited.exitCode, 0) << c.name << ": " << limited.err;
    // Checked with the same settings, so the same windows judge it.
    auto check = [&](const std::string& file) {
      std::vector<std::string> a = c.settings;
      a.insert(a.end(), {"--check", "--report", "json", file});
      return Run(a);
    };
    const ProgramResult reread = check(At(c.output));
    ASSERT_NE(reread.exitCode, 1) << c.name << ": " << reread.err;
    const std::string written = JsonObject(limited.out, "output", limited.out.find("\"settings\""));
    ASSERT_FALSE(written.empty()) << limited.out;
    EXPECT_EQ(written, JsonObject(reread.out, "input", reread.out.find("\"settings\""))) << c.name;
    // ... and the input column what the input file holds.
    const ProgramResult original = check(At(c.input));
    EXPECT_EQ(JsonObject(limited.out, "input", limited.out.find("\"settings\"")),
              JsonObject(original.out, "input", original.out.find("\"settings\"")))
        << c.name;
  }
}

TEST_F(QualityProgramTest, ALossyOutputIsMeasuredAsTheWrittenFileDecodesAgain) {
  if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0) {
    GTEST_SKIP() << "ffmpeg with libx264 is not installed (Debian package ffmpeg)";
  }
  const std::string made =
      "ffmpeg -v error -y -f lavfi -i \"testsrc2=size=96x64:rate=25,hue=s=1.8\" "
      "-frames:v 12 -pix_fmt yuv420p -c:v libx264 \"" +
      At("in.mp4") + "\"";
  ASSERT_EQ(std::system(made.c_str()), 0);
  const ProgramResult limited = Run({"--report", "json", At("in.mp4"), At("out.mp4")});
  ASSERT_EQ(limited.exitCode, 0) << limited.err;
  EXPECT_NE(limited.out.find("measured decoded again"), std::string::npos) << limited.out;
  EXPECT_NE(limited.out.find("\"frames\": 12,"), std::string::npos);
  const ProgramResult reread = Run({"--check", "--report", "json", At("out.mp4")});
  ASSERT_NE(reread.exitCode, 1) << reread.err;
  const std::string written = JsonObject(limited.out, "output", limited.out.find("\"settings\""));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written, JsonObject(reread.out, "input", reread.out.find("\"settings\"")));
}

TEST_F(QualityProgramTest, OneIllegalFrameAmongAHundredIsNamedWithItsTimeAndFails) {
  // Grey everywhere but frame 37, which is all super-white (code 250).
  Write("in.y4m", Stream(32, 8, 100, 8, [](int frame, int plane, int) {
          return plane == 0 ? (frame == 37 ? 250u : 126u) : 128u;
        }));
  const ProgramResult text = Run({"--check", At("in.y4m")});
  EXPECT_EQ(text.exitCode, 3) << text.err;
  EXPECT_NE(text.out.find("failing frames: 37 (0:00:01.480)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("frame 37      0:00:01.480"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("verdict: FAIL (1 of 100 frames fail"), std::string::npos) << text.out;
  // The share over the file is small; the frame is what fails.
  EXPECT_NE(text.out.find("1.00 %"), std::string::npos) << text.out;

  const ProgramResult json = Run({"--check", "--report", "json", At("in.y4m")});
  EXPECT_EQ(json.exitCode, 3);
  const size_t frame37 = json.out.find("{\"index\": 37, \"time\": 1.480000");
  ASSERT_NE(frame37, std::string::npos) << json.out;
  EXPECT_NE(json.out.substr(frame37, 120).find("\"verdict\": \"fail\""), std::string::npos);
  EXPECT_NE(json.out.find("\"index\": 36, \"time\": 1.440000, \"timecode\": null, \"verdict\": "
                          "\"pass\""),
            std::string::npos);
  EXPECT_NE(json.out.find("\"failingFrames\": 1,"), std::string::npos);

  const ProgramResult csv = Run({"--check", "--report", "csv", At("in.y4m")});
  EXPECT_EQ(csv.exitCode, 3);
  std::vector<std::string> lines;
  std::istringstream stream(csv.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[0].rfind("frame,time,timecode,verdict,windows,r103,", 0), 0u) << lines[0];
  EXPECT_EQ(lines[38].rfind("37,1.480000,,fail,pass,fail,", 0), 0u) << lines[38];
  EXPECT_EQ(lines[37].rfind("36,1.440000,,pass,pass,pass,", 0), 0u) << lines[37];

  // Limiting the luma brings frame 37 back: the written file passes.
  const ProgramResult fixed =
      Run({"--strict", "--set", "Reduction Axis=Luma", At("in.y4m"), At("out.y4m")});
  EXPECT_EQ(fixed.exitCode, 0) << fixed.out << fixed.err;
  EXPECT_NE(fixed.out.find("verdict: PASS"), std::string::npos) << fixed.out;
}

TEST_F(QualityProgramTest, VerdictRulesAndExitCodes) {
  // Legal luma and chroma for the default windows, but R' at 137 % on 5 % of
  // the picture: inside the effect's windows, outside EBU R 103.
  const auto reddish = [](int, int plane, int i) {
    if (i % 20 != 0) return plane == 0 ? 126u : 128u;
    return plane == 0 ? 160u : plane == 1 ? 128u : 240u;
  };
  Write("red8.y4m", Stream(40, 10, 2, 8, reddish));
  Write("red10.y4m", Stream(40, 10, 2, 10, reddish));
  Write("grey.y4m", Stream(40, 10, 2, 8, [](int, int p, int) { return p == 0 ? 126u : 128u; }));
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  const std::vector<Case> cases{
      {{"--check", At("grey.y4m")}, 0},
      {{"--check", At("red8.y4m")}, 3},
      {{"--check", At("red10.y4m")}, 3},
      {{"--check", "--verdict", "windows", At("red8.y4m")}, 0},
      {{"--check", "--verdict", "r103", At("red8.y4m")}, 3},
      {{"--check", "--r103-area", "5", At("red10.y4m")}, 0},
      {{"--check", "--r103-range", "40", At("red8.y4m")}, 0},
      // Limiting without --strict reports the failure but exits 0.
      {{"--set", "Reduction Axis=Luma", At("red8.y4m"), At("out.y4m")}, 0},
      {{"--strict", "--set", "Reduction Axis=Luma", At("red8.y4m"), At("out.y4m")}, 3},
      {{"--check", At("red8.y4m"), At("out.y4m")}, 2},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Run(c.arguments);
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    EXPECT_EQ(result.exitCode, c.exitCode) << joined << "\n" << result.out << result.err;
  }
  // --check wrote nothing.
  const ProgramResult check = Run({"--check", At("red8.y4m")});
  EXPECT_EQ(FolderEntries(dir_),
            (std::vector<std::string>{"grey.y4m", "out.y4m", "red10.y4m", "red8.y4m"}));
  EXPECT_NE(check.out.find("EBU R 103 on 2"), std::string::npos) << check.out;
}

// Each target judges the written file (or, checking, the input) by what it
// holds, and the exit code follows it without --check or --strict.
TEST_F(QualityProgramTest, TargetsJudgeTheWrittenFileAndSetTheExitCode) {
  // R' at 137 % on 5 % of the picture, inside the effect's windows.
  Write("red.y4m", Stream(40, 10, 2, 8, [](int, int plane, int i) {
          if (i % 20 != 0) return plane == 0 ? 126u : 128u;
          return plane == 0 ? 160u : plane == 1 ? 128u : 240u;
        }));
  // Y' at code 238 (101.4 %) on every pixel, neutral: inside R 103, not 0..100 %.
  Write("bright.y4m", Stream(40, 10, 2, 8, [](int, int p, int) { return p == 0 ? 238u : 128u; }));
  // Y' at code 250 (106.8 %): beyond the luma window and R 103.
  Write("white.y4m", Stream(40, 10, 2, 8, [](int, int p, int) { return p == 0 ? 250u : 128u; }));
  Write("grey.y4m", Stream(40, 10, 2, 8, [](int, int p, int) { return p == 0 ? 126u : 128u; }));
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  const std::string luma = "Reduction Axis=Luma";
  const std::vector<Case> cases{
      {{"--check", "--target", "r103", At("grey.y4m")}, 0},
      {{"--check", "--target", "r103-safe", At("grey.y4m")}, 0},
      {{"--check", "--target", "windows", At("grey.y4m")}, 0},
      {{"--check", "--target", "r103", At("red.y4m")}, 3},
      {{"--check", "--target", "r103", "--r103-area", "5", At("red.y4m")}, 0},
      {{"--check", "--target", "r103", "--r103-range", "40", At("red.y4m")}, 0},
      {{"--check", "--target", "windows", At("red.y4m")}, 0},
      {{"--check", "--target", "r103", At("bright.y4m")}, 0},
      {{"--check", "--target", "r103-safe", At("bright.y4m")}, 3},
      // The windows the axis holds: Smart Limit (the default) none of luma.
      {{"--check", "--target", "windows", At("bright.y4m")}, 0},
      {{"--check", "--target", "windows", "--set", luma, At("bright.y4m")}, 3},
      {{"--check", "--target", "windows", "--set", luma, "--set", "Luma Max=102",
        At("bright.y4m")},
       0},
      // Limited: the written file judged; the gamut stage brings R' inside.
      {{"--target", "windows", "--set", luma, At("white.y4m"), At("out.y4m")}, 0},
      {{"--target", "r103-safe", "--set", luma, At("white.y4m"), At("out.y4m")}, 0},
      {{"--target", "r103", "--set", luma, At("red.y4m"), At("out.y4m")}, 0},
      {{"--target", "r103", "--report", "none", "--set", luma, At("red.y4m"), At("out.y4m")}, 0},
      {{"--target", "windows", "--set", luma, At("red.y4m"), At("out.y4m")}, 0},
      {{"--set", luma, At("red.y4m"), At("out.y4m")}, 0},  // no target: as before
  };
  for (const Case& c : cases) {
    const ProgramResult result = Run(c.arguments);
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    EXPECT_EQ(result.exitCode, c.exitCode) << joined << "\n" << result.out << result.err;
    if (c.arguments[0] != "--check" && c.exitCode != 1) {
      EXPECT_TRUE(fs::exists(dir_ / "out.y4m")) << joined;  // failing, the file is still written
    }
  }
}

// Video files made with ffmpeg: a saturated clip fails R 103 as checked, a
// legal one passes every target and comes back bit for bit, and the reports
// name the target and each frame's gamut stage and encoding tries.
TEST_F(QualityProgramTest, TargetsOnVideoFilesAndTheReportFields) {
  if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ffv1") != 0) {
    GTEST_SKIP() << "ffmpeg with the FFV1 encoder is not installed (Debian package ffmpeg)";
  }
  auto make = [&](const std::string& source, const std::string& name) {
    const std::string command = "ffmpeg -v error -y -f lavfi -i \"" + source +
                                "\" -frames:v 3 -pix_fmt yuv422p -c:v ffv1 \"" + At(name) + "\"";
    return std::system(command.c_str());
  };
  ASSERT_EQ(make("testsrc2=size=64x48:rate=25,hue=s=3", "saturated.mkv"), 0);
  ASSERT_EQ(make("color=c=0x808080:size=64x48:rate=25", "legal.mkv"), 0);
  EXPECT_EQ(Run({"--check", "--target", "r103", At("saturated.mkv")}).exitCode, 3);
  for (const char* target : {"r103", "r103-safe", "windows"}) {
    EXPECT_EQ(Run({"--check", "--target", target, At("legal.mkv")}).exitCode, 0) << target;
    const ProgramResult limited = Run({"--target", target, At("legal.mkv"), At("out.mkv")});
    EXPECT_EQ(limited.exitCode, 0) << target << ": " << limited.out << limited.err;
    EXPECT_NE(limited.out.find(std::string("target: ") + target + ": "), std::string::npos)
        << limited.out;
    const std::string frames = "ffmpeg -v error -i \"" + At("%s") + "\" -f framemd5 -";
    auto md5 = [&](const char* name) {
      std::string command = frames;
      command.replace(command.find("%s"), 2, name);
      std::string out;
      if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
      }
      return out.substr(out.find("\n0,"));  // the frames' lines, past the header
    };
    EXPECT_EQ(md5("legal.mkv"), md5("out.mkv")) << target;
  }

  const ProgramResult json =
      Run({"--target", "r103", "--report", "json", At("saturated.mkv"), At("out.mkv")});
  EXPECT_NE(json.out.find("\"verdict\": \"r103\", \"target\": \"r103\""), std::string::npos)
      << json.out;
  // The gamut stage brought every frame inside; a lossless encoder kept it.
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_TRUE(std::regex_search(
      json.out, std::regex("\"gamutFrames\": 3,\n  \"gamutPixels\": [1-9][0-9]*,\n  "
                           "\"remadeFrames\": 0,")))
      << json.out;
  EXPECT_NE(json.out.find("\"index\": 2, "), std::string::npos);
  const std::regex fields("\"gamutPixels\": [1-9][0-9]*, \"encodeTries\": 1, \"input\": \\{");
  EXPECT_EQ(std::distance(std::sregex_iterator(json.out.begin(), json.out.end(), fields),
                          std::sregex_iterator()),
            3)
      << json.out;
  const ProgramResult csv =
      Run({"--target", "r103-safe", "--report", "csv", At("saturated.mkv"), At("out.mkv")});
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_NE(csv.out.find(",changed_pixels,gamut_pixels,encode_tries,target\n"), std::string::npos)
      << csv.out;
  EXPECT_TRUE(std::regex_search(csv.out, std::regex(",[1-9][0-9]*,1,r103-safe\n2,"))) << csv.out;
  // Without a target the reports have none of it.
  const ProgramResult plain = Run({"--report", "json", At("saturated.mkv"), At("out.mkv")});
  EXPECT_EQ(plain.out.find("target"), std::string::npos);
  EXPECT_EQ(plain.out.find("encodeTries"), std::string::npos);
}

// An OpenEXR half picture holds its samples to half a unit in their last
// place: a pixel the effect put on 100 % passes where half rounding lands it.
TEST_F(QualityProgramTest, HalfOutputsAreJudgedInTheirOwnPrecision) {
  // R' one half step above 1.0, G' and B' on it: Y' 100.03 %, within half a
  // unit (2^-11) of 100 %. As float samples the same values are outside.
  const std::vector<float> rgb{1.0f + 1.0f / 1024.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.5f};
  for (const auto& [name, type] : {std::pair{"half.exr", OIIO::TypeDesc::HALF},
                                   std::pair{"float.exr", OIIO::TypeDesc::FLOAT}}) {
    auto out = OIIO::ImageOutput::create(name);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->open(At(name), OIIO::ImageSpec(2, 1, 3, type)));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()));
    ASSERT_TRUE(out->close());
  }
  const std::string luma = "Reduction Axis=Luma";
  EXPECT_EQ(Run({"--check", "--target", "windows", "--set", luma, At("half.exr")}).exitCode, 0);
  EXPECT_EQ(Run({"--check", "--target", "windows", "--set", luma, At("float.exr")}).exitCode, 3);
  // The test frame limited on luma and chroma and written as half holds the
  // windows as written (judged as float samples, the half rounding of its
  // composite peaks was outside); as float, too.
  ASSERT_EQ(Run({"--depth", "half", "-o", At("bars.exr")}).exitCode, 0);
  for (const char* depth : {"half", "float"}) {
    const ProgramResult limited = Run({"--target", "windows", "--set",
                                       "Reduction Axis=Chroma and Luma", "--depth", depth,
                                       At("bars.exr"), At(std::string("out-") + depth + ".exr")});
    EXPECT_EQ(limited.exitCode, 0) << depth << ": " << limited.out << limited.err;
  }
}

// R'G'B' samples of an image, read as float, three to a pixel.
std::vector<float> ReadRgb(const fs::path& path) {
  std::vector<float> rgb;
  auto in = OIIO::ImageInput::open(path.string());
  if (!in) return rgb;
  rgb.resize(static_cast<size_t>(in->spec().width) * in->spec().height * 3);
  in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, rgb.data());
  return rgb;
}

void WriteRgb(const fs::path& path, int width, int height, OIIO::TypeDesc type,
              const std::vector<float>& rgb) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->open(path.string(), OIIO::ImageSpec(width, height, 3, type)));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, rgb.data()));
  ASSERT_TRUE(out->close());
}

// Rec. 601 Y' of pixel i, as the report takes an image's pixels.
double LumaOf(const std::vector<float>& rgb, size_t i) {
  return 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
}

// With --target, images go through the gamut stage before they are written:
// float, half and 16-bit files of colours far beyond the range come out
// inside 0..100 % on every pixel by the program's own check and by the
// samples themselves, a legal Y' where it was; legal pictures, and integer
// R'G'B' (which cannot leave the range), are written as without a target.
TEST_F(QualityProgramTest, TargetBringsImagesInsideAndLeavesLegalOnesAlone) {
  constexpr int kWidth = 40;
  constexpr int kHeight = 24;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> wide(-0.3f, 1.5f);
  std::uniform_real_distribution<float> calm(0.2f, 0.8f);
  std::vector<float> saturated(kWidth * kHeight * 3);
  for (size_t i = 0; i < saturated.size(); ++i) {
    saturated[i] = (i / 3) % 3 == 0 ? calm(random) : wide(random);
  }
  WriteRgb(dir_ / "saturated.exr", kWidth, kHeight, OIIO::TypeDesc::FLOAT, saturated);
  const std::string effect = "Reduction Axis=Luma";  // the effect leaves R'G'B' to the stage
  ASSERT_EQ(
      Run({"--set", effect, "--depth", "float", At("saturated.exr"), At("plain.exr")}).exitCode, 0);
  const std::vector<float> plain = ReadRgb(dir_ / "plain.exr");
  struct Case {
    const char* depth;
    const char* name;
    double tolerance;  // of the written samples, unit scale
    double lumaKept;   // how far a legal Y' may move, to the samples' rounding
  };
  for (const Case& c : {Case{"float", "out.exr", 1e-5, 1e-5},
                        Case{"half", "out-half.exr", 1.0 / 2048.0, 1.0 / 1024.0},
                        Case{"16", "out.tif", 0.0, 1.0 / 65535.0}}) {
    SCOPED_TRACE(c.name);
    const ProgramResult limited = Run({"--target", "r103-safe", "--set", effect, "--depth", c.depth,
                                       At("saturated.exr"), At(c.name)});
    ASSERT_EQ(limited.exitCode, 0) << limited.out << limited.err;
    EXPECT_NE(limited.out.find("gamut stage: changed 1 of 1 frames"), std::string::npos)
        << limited.out;
    const ProgramResult check = Run({"--check", "--target", "r103-safe", At(c.name)});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    const std::vector<float> out = ReadRgb(dir_ / c.name);
    ASSERT_EQ(out.size(), plain.size());
    int failures = 0;
    for (size_t i = 0; i < out.size() / 3; ++i) {
      const double luma = LumaOf(out, i);
      const bool inside =
          std::min({out[3 * i], out[3 * i + 1], out[3 * i + 2]}) >= -c.tolerance &&
          std::max({out[3 * i], out[3 * i + 1], out[3 * i + 2]}) <= 1.0 + c.tolerance &&
          luma >= -c.tolerance && luma <= 1.0 + c.tolerance;
      const double before = LumaOf(plain, i);
      const bool lumaKept = before < 0.0 || before > 1.0 || std::abs(luma - before) <= c.lumaKept;
      if ((!inside || !lumaKept) && ++failures <= 5) {
        ADD_FAILURE() << "pixel " << i << ": " << plain[3 * i] << " " << plain[3 * i + 1] << " "
                      << plain[3 * i + 2] << " -> " << out[3 * i] << " " << out[3 * i + 1] << " "
                      << out[3 * i + 2] << (inside ? "" : " outside")
                      << (lumaKept ? "" : " Y' moved");
      }
    }
  }
  // A legal picture, and integer R'G'B' over its whole range, as without a target.
  std::vector<float> legal(kWidth * kHeight * 3);
  std::vector<float> full(legal.size());
  for (size_t i = 0; i < legal.size(); ++i) {
    legal[i] = calm(random);
    full[i] = static_cast<float>(random() % 65536) / 65535.0f;
  }
  WriteRgb(dir_ / "legal.exr", kWidth, kHeight, OIIO::TypeDesc::HALF, legal);
  WriteRgb(dir_ / "full.tif", kWidth, kHeight, OIIO::TypeDesc::UINT16, full);
  for (const char* name : {"legal.exr", "full.tif"}) {
    const std::string out = std::string("target-") + name;
    ASSERT_EQ(Run({"--target", "r103-safe", At(name), At(out)}).exitCode, 0) << name;
    ASSERT_EQ(Run({At(name), At(std::string("plain-") + name)}).exitCode, 0) << name;
    EXPECT_EQ(ReadRgb(dir_ / out), ReadRgb(dir_ / (std::string("plain-") + name))) << name;
  }
  EXPECT_EQ(ReadRgb(dir_ / "target-legal.exr"), ReadRgb(dir_ / "legal.exr"));
}

// Raw frames in a float layout go through the stage too, judged in their own.
TEST_F(QualityProgramTest, TargetBringsRawFloatFramesInside) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> wide(-0.3f, 1.5f);
  std::string frames;
  for (int i = 0; i < 2 * 16 * 8 * 4; ++i) {
    const float v = i % 4 == 3 ? 1.0f : wide(random);
    frames.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  Write("in.raw", frames);
  const std::vector<std::string> raw{"--raw", "BGra", "--size", "16x8"};
  auto with = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), raw.begin(), raw.end());
    return Run(arguments);
  };
  EXPECT_EQ(with({"--check", "--target", "r103-safe", At("in.raw")}).exitCode, 3);
  const ProgramResult limited = with({"--target", "r103-safe", At("in.raw"), At("out.raw")});
  EXPECT_EQ(limited.exitCode, 0) << limited.out << limited.err;
  EXPECT_NE(limited.out.find("gamut stage: changed 2 of 2 frames"), std::string::npos)
      << limited.out;
  EXPECT_EQ(with({"--check", "--target", "r103-safe", At("out.raw")}).exitCode, 0);
}

TEST_F(QualityProgramTest, PicturesHaveTheirSizesAndTheHighlightMarksWhatTheReportCounts) {
  const int width = 64;
  const int height = 48;
  Write("in.y4m", Stream(width, height, 3, 8, RandomSample));
  const ProgramResult result =
      Run({"--set", "Reduction Axis=Luma", "--picture-frame", "1", "--report", "json", "--scope",
           At("scope.png"), "--highlight", At("highlight.png"), "--compare", At("compare.png"),
           At("in.y4m"), At("out.y4m")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The axis the verdict holds to, named as the module's popup names it.
  EXPECT_NE(result.out.find("\"axis\": \"Luma\""), std::string::npos) << result.out;
  const Rgb8 scope = ReadRgb8(dir_ / "scope.png");
  EXPECT_EQ(scope.width, 2 * 580 + 3 * 8);
  EXPECT_EQ(scope.height, 760 + 2 * 8);
  const Rgb8 compare = ReadRgb8(dir_ / "compare.png");
  EXPECT_EQ(compare.width, 2 * 240 + 3 * 8);
  EXPECT_EQ(compare.height, 30 + height + 8);
  const Rgb8 highlight = ReadRgb8(dir_ / "highlight.png");
  ASSERT_EQ(highlight.width, 600);
  ASSERT_EQ(highlight.height, height + 148);

  // Marked pixels are the coloured ones in the picture's own area.
  uint64_t marked = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* p =
          &highlight.pixels[(static_cast<size_t>(y) * highlight.width + x) * 3];
      marked += (p[0] != p[1] || p[1] != p[2]) ? 1 : 0;
    }
  }
  const size_t frame1 = result.out.find("{\"index\": 1,");
  ASSERT_NE(frame1, std::string::npos);
  const std::string output = JsonObject(result.out, "output", frame1);
  const std::string pixels = JsonObject(output, "outsidePixels");
  const size_t any = pixels.find("\"any\": ");
  ASSERT_NE(any, std::string::npos) << output;
  const uint64_t counted = std::stoull(pixels.substr(any + 7));
  EXPECT_GT(counted, 100u);  // the Luma axis leaves the chroma beyond the other windows
  EXPECT_EQ(marked, counted);

  // A frame number in a name: one picture per frame.
  const ProgramResult each =
      Run({"--check", "--report", "none", "--highlight", At("h-%03d.png"), At("out.y4m")});
  ASSERT_NE(each.exitCode, 1) << each.err;
  for (const char* name : {"h-000.png", "h-001.png", "h-002.png"}) {
    EXPECT_EQ(ReadRgb8(dir_ / name).height, height + 148) << name;
  }
}

}  // namespace
}  // namespace vltool::testing
