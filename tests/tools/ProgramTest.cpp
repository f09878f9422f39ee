// videolimiter end to end: the built program on the built module, driven from
// the command line as a user drives it.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/limiter/LimiterTestSupport.h"
#include "limiter/LimiterSettings.h"
#include "render/LimiterSettingsFromParameters.h"
#include "tests/tools/ProgramRunner.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

// Opening for output truncates, so writing the same name twice leaves just the second content. The
// bytes go out in binary mode, with no newline or character conversion.
void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The range constructor converts each char to unsigned char modulo 256, so a byte 0x80 becomes 128
// even where char is signed. A file that cannot be opened gives an empty result, which then fails
// a comparison with non-empty expected bytes.
Bytes ReadBytes(const fs::path& path) {
  const std::string text = ReadWholeFile(path);
  return Bytes(text.begin(), text.end());
}

// Samples are interleaved by pixel and run row by row from the top with no padding, so pixels must
// hold width * height * channels bytes. Pixel x of row y starts at (y * width + x) * channels.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;
  Bytes pixels;  // 8-bit samples as the file holds them
};

// A failed ASSERT returns from this helper alone and the calling test carries on, so a picture
// that could not be written also shows up later as an error from the program. write_image takes
// the sample count from the spec, not from the vector, so the two must agree.
void WritePicture(const fs::path& path, const Picture& picture) {
  auto out = OIIO::ImageOutput::create(path.string());
  ASSERT_TRUE(out);
  OIIO::ImageSpec desc(picture.width, picture.height, picture.channels, OIIO::TypeDesc::UINT8);
  desc.attribute("oiio:UnassociatedAlpha", 1);  // the samples as given, alpha not multiplied in
  ASSERT_TRUE(out->open(path.string(), desc));
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, picture.pixels.data()));
  ASSERT_TRUE(out->close());
}

// A file that cannot be opened comes back as a 0x0 picture with no pixels instead of failing here,
// so callers check channels or size before they index into the result.
Picture ReadPicture(const fs::path& path) {
  Picture picture;
  OIIO::ImageSpec config;
  // This must match the attribute set in WritePicture. Otherwise OpenImageIO multiplies colour by
  // alpha on reading, and a blue of 255 with alpha 7 would come back as about 7.
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path.string(), &config);
  if (!in) return picture;
  const OIIO::ImageSpec& desc = in->spec();
  picture.width = desc.width;
  picture.height = desc.height;
  picture.channels = desc.nchannels;
  // The cast on the first factor makes the whole product a size_t, so it cannot overflow int.
  picture.pixels.resize(static_cast<size_t>(desc.width) * desc.height * desc.nchannels);
  in->read_image(0, 0, 0, desc.nchannels, OIIO::TypeDesc::UINT8, picture.pixels.data());
  return picture;
}

// A number that follows `key` after the first `section` in a JSON report.
double JsonNumber(const std::string& json, const std::string& section, const std::string& key) {
  // This is a text search, not a parser: it takes the first key after the section name, even one
  // that lies beyond that section's end. If the section is missing, at is npos and the second
  // search fails too. The key search starts at the section name itself, so the same word can serve
  // as both, as for changedPixels.
  const size_t at = json.find("\"" + section + "\"");
  const size_t keyAt = json.find("\"" + key + "\": ", at);
  // NaN makes the EXPECT_GT, EXPECT_LT, EXPECT_EQ and EXPECT_NEAR checks fail, so a missing key
  // cannot pass for a number.
  if (at == std::string::npos || keyAt == std::string::npos) return std::nan("");
  // The 4 covers two quotes, the colon and the space: for "high": 133.4 the match starts at the
  // opening quote, and 4 + 4 characters later strtod stands on the first digit. It stops by itself
  // at the comma or brace after the number.
  return std::strtod(json.c_str() + keyAt + key.size() + 4, nullptr);
}

bool HaveFfmpeg() {
  return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// Returns the raw status from std::system, not an exit code, so compare it with 0 and nothing
// else. Callers put single quotes around the paths they insert.
int Shell(const std::string& command) {
  return std::system(command.c_str());
}

// Gives each test a scratch folder of its own, named after the test and the process id, so test
// processes running side by side do not share files. GoogleTest calls TearDown even after a failed
// ASSERT, so the folder goes away then too.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The program's working directory is the scratch folder, so files it names itself land there,
  // where FolderEntries can see them.
  ProgramResult Run(const std::vector<std::string>& arguments, const std::string& stdinPath = "",
                    const std::string& stdoutPath = "") {
    return RunProgram(arguments, dir_, stdinPath, stdoutPath);
  }
  std::string At(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Random working pixels, well beyond every window, in 'count' frames.
Bytes RandomWorkingFrames(int width, int height, int count, unsigned seed) {
  // The expected output is computed from the very bytes returned here, so it does not matter that
  // standard libraries may turn the same seed into different floats.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> luma(-0.25f, 1.25f);
  std::uniform_real_distribution<float> chroma(-0.6f, 0.6f);
  std::uniform_real_distribution<float> alpha(0.0f, 1.0f);
  std::vector<WorkingPixel> pixels(static_cast<size_t>(width) * height * count);
  // Braced initialisers are evaluated from left to right, which fixes the order of the draws. With
  // function arguments in parentheses the order would be up to the compiler.
  for (WorkingPixel& p : pixels) p = {chroma(random), chroma(random), luma(random), alpha(random)};
  Bytes bytes(pixels.size() * sizeof(WorkingPixel));
  std::memcpy(bytes.data(), pixels.data(), bytes.size());
  return bytes;
}

// The settings a host's render command builds from the defaults with these
// values set.
struct Case {
  // Holds command-line words in pairs, "--set" and then "NAME=VALUE"; settings must describe the
  // same choices, since one drives the program and the other the expected result.
  std::vector<std::string> assignments;
  LimiterSettings settings;
};

// Sends the same pixels through the program and through direct calls of LimitRow, then compares
// the bytes. Each case therefore states its settings twice, as --set arguments and as a
// LimiterSettings, and a change to one needs the same change to the other.
TEST_F(ProgramTest, RawWorkingFramesComeBackAsTheRowKernelLimitsThem) {
  using enum ReductionAxis;
  using enum ReductionMethod;
  const LimiterSettings defaults = DefaultLimiterSettings();
  LimiterSettings chromaAndLuma = defaults;
  chromaAndLuma.reductionAxis = kChromaAndLuma;
  chromaAndLuma.reductionMethod = kHighlights;
  chromaAndLuma.lumaMax = 90;
  chromaAndLuma.chromaMax = 110;
  chromaAndLuma.chromaMin = -10;
  // Thresholds and softness are given on the command line on a 0 to 255 scale but held as
  // fractions: 150 becomes 150 / 255, about 0.588. The window limits stay in percent on both
  // sides.
  chromaAndLuma.highlightThreshold = 150.0f / 255.0f;
  LimiterSettings smartLimit = defaults;
  smartLimit.reductionMethod = kHighlightsAndShadows;
  smartLimit.signalMax = 110.5f;
  smartLimit.signalMin = -10;
  smartLimit.shadowSoftness = 30.0f / 255.0f;
  const Case cases[] = {
      {{}, defaults},
      {{"--set", "Reduction Axis=Chroma and Luma", "--set", "Reduction Method=1", "--set",
        "Luma Max=90", "--set", "Chroma Max=110", "--set", "Chroma Min=-10", "--set",
        "Highlight Threshold=150"},
       chromaAndLuma},
      {{"--set", "Reduction Method=Highlights and Shadows Compression", "--set", "Signal Max=110.5",
        "--set", "Signal Min=-10", "--set", "Shadow Softness=30"},
       smartLimit},
  };
  // 37 is odd, so a loop that handles pixels in groups of 2, 4 or 8 has some left over at the end
  // of each row. This width and the height must match the 37x5 passed to --size below.
  const int width = 37;
  const int height = 5;
  const Bytes input = RandomWorkingFrames(width, height, 3, 11);
  WriteBytes(dir_ / "in.raw", input);
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.assignments;
    for (const char* a : {"--raw", "VUya", "--size", "37x5", "--report", "none"}) {
      arguments.push_back(a);
    }
    arguments.push_back(At("in.raw"));
    arguments.push_back(At("out.raw"));
    const ProgramResult result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.err;

    Bytes expected(input.size());
    const auto* in = reinterpret_cast<const WorkingPixel*>(input.data());
    auto* out = reinterpret_cast<WorkingPixel*>(expected.data());
    // Raw frames follow each other with no header or row padding, so the three frames of 5 rows
    // can be treated as one picture of 15 rows.
    for (int row = 0; row < 3 * height; ++row) {
      LimitRow(in + row * width, out + row * width, width, c.settings);
    }
    const Bytes got = ReadBytes(dir_ / "out.raw");
    // The comparison is of bytes, so every float must agree to the last bit, with no tolerance for
    // a different order of arithmetic.
    EXPECT_EQ(got, expected) << c.assignments.size() << " arguments";
    // Without this, the test would also pass if both the program and LimitRow merely copied their
    // input.
    EXPECT_NE(got, input);
  }
}

// Frames of a 10-bit YUV4MPEG2 stream, made here.
std::string TenBitStream(int width, int height, int frames, unsigned seed) {
  std::mt19937 random(seed);
  std::string stream = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                       " F25:1 Ip A1:1 C444p10 XYSCSS=444P10\n";
  for (int f = 0; f < frames; ++f) {
    stream += "FRAME\n";
    // In 4:4:4 the three planes are all full size, hence width * height * 3 samples. At two bytes
    // each, a 33x9 frame holds 1782 bytes after its FRAME line.
    for (int i = 0; i < width * height * 3; ++i) {
      // Covers the whole 10-bit range, 0 to 1023. Each sample is stored in two bytes, low byte
      // first: 700 is 0x2BC and goes out as 0xBC, 0x02.
      const unsigned sample = random() % 1024;
      stream += static_cast<char>(sample & 0xFF);
      stream += static_cast<char>(sample >> 8);
    }
  }
  return stream;
}

// Runs one stream with 1 thread and with 6 and wants identical bytes, so frames must come out in
// input order however the work is divided. 13 frames do not divide evenly among 6 threads.
TEST_F(ProgramTest, StreamThroughPipesIsTheSameOnOneThreadAndOnMany) {
  const std::string stream = TenBitStream(33, 9, 13, 5);
  WriteBytes(dir_ / "in.y4m", Bytes(stream.begin(), stream.end()));
  const std::vector<std::string> common{"--set", "Signal Max=110", "--set", "Luma Min=5"};
  auto run = [&](const char* threads, const char* outName) {
    std::vector<std::string> arguments = common;
    // The two dashes stand for standard input and standard output, which Run connects to files in
    // the scratch folder.
    arguments.insert(arguments.end(), {"--threads", threads, "-", "-"});
    const ProgramResult result = Run(arguments, At("in.y4m"), At(outName));
    // The lambda returns a value, so ASSERT_EQ, which needs a void function, would not compile
    // here.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The report goes to stderr when the video takes stdout.
    EXPECT_NE(result.err.find("13 frames, 33x9"), std::string::npos) << result.err;
    return ReadBytes(dir_ / outName);
  };
  const Bytes one = run("1", "one.y4m");
  const Bytes many = run("6", "many.y4m");
  // Has to be an ASSERT: the 20-character prefix taken below would run past the end of an empty
  // output. Equal size also means that the header and frame lines kept their length.
  ASSERT_EQ(one.size(), stream.size());
  EXPECT_EQ(one, many);
  // The first 20 characters are "YUV4MPEG2 W33 H9 F25", so this checks that size and frame rate
  // survive.
  EXPECT_EQ(std::string(one.begin(), one.begin() + 20), stream.substr(0, 20));
  EXPECT_NE(one, Bytes(stream.begin(), stream.end()));
}

// Two halves: a picture inside the window must come back sample for sample, which includes the
// trip through the working format and back to 8 bits, and one outside it must change in colour but
// not in alpha.
TEST_F(ProgramTest, EightBitPngKeepsALegalPictureAndLimitsAnIllegalOne) {
  // Legal under the defaults: channels 40..200 keep both peaks inside -30..130 %.
  Picture legal{23, 7, 3, {}};
  std::mt19937 random(3);
  for (int i = 0; i < 23 * 7 * 3; ++i) {
    // random() % 161 gives 0 to 160, hence codes 40 to 200.
    legal.pixels.push_back(static_cast<unsigned char>(40 + random() % 161));
  }
  WritePicture(dir_ / "legal.png", legal);
  ProgramResult result = Run({At("legal.png"), At("legal-out.png")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // This 161 is the pixel count, 23 * 7; that it equals the modulus above is a coincidence. Change
  // the picture size and this text must change with it.
  EXPECT_NE(result.out.find("pixels changed: 0 of 161"), std::string::npos) << result.out;
  const Picture legalOut = ReadPicture(dir_ / "legal-out.png");
  EXPECT_EQ(legalOut.channels, 3);
  EXPECT_EQ(legalOut.pixels, legal.pixels);

  // 100 % yellow, cyan and blue with alpha: composite peaks at -33 % and 133 %.
  Picture bars{3, 2, 4, {}};
  for (int row = 0; row < 2; ++row) {
    for (const Bytes& rgba :
         {Bytes{255, 255, 0, 255}, Bytes{0, 255, 255, 128}, Bytes{0, 0, 255, 7}}) {
      bars.pixels.insert(bars.pixels.end(), rgba.begin(), rgba.end());
    }
  }
  WritePicture(dir_ / "bars.png", bars);
  // The window is narrowed to -10..110 %, so all three colours have a peak outside it: yellow and
  // cyan above, blue below.
  result = Run({"--set", "Signal Max=110", "--set", "Signal Min=-10", "--report", "json",
                At("bars.png"), At("bars-out.png")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_GT(JsonNumber(result.out, "input", "high"), 130.0);
  EXPECT_LT(JsonNumber(result.out, "input", "low"), -30.0);
  // 8-bit output: within a code's rounding of the window.
  EXPECT_LT(JsonNumber(result.out, "output", "high"), 110.5);
  EXPECT_GT(JsonNumber(result.out, "output", "low"), -10.5);
  // Both rows hold the same three illegal colours, so all 3 * 2 pixels must count as changed.
  EXPECT_EQ(JsonNumber(result.out, "changedPixels", "changedPixels"), 6.0);
  const Picture barsOut = ReadPicture(dir_ / "bars-out.png");
  ASSERT_EQ(barsOut.channels, 4);
  EXPECT_NE(barsOut.pixels, bars.pixels);
  // Alpha is every fourth sample, starting at index 3. The values 255, 128 and 7 must come back
  // exactly, which also shows that colour and alpha were not multiplied together on the way.
  for (size_t i = 3; i < bars.pixels.size(); i += 4) EXPECT_EQ(barsOut.pixels[i], bars.pixels[i]);
}

// Each file depth goes to the module in its own layout and comes back at the
// same depth, unless --format or --depth say otherwise.
TEST_F(ProgramTest, ImageDepthsChooseTheLayoutAndTheOutputKeepsTheDepth) {
  // One row per file: how the input is stored, the extra options, the layout name the report must
  // show, and the sample type the output must have. Layout names differ by letter case alone, as
  // in bgra, Bgra and BGra, so the comparison must stay case-sensitive.
  const struct {
    const char* name;
    OIIO::TypeDesc stored;
    int bitsPerSample;  // 0: the type's own
    std::vector<std::string> options;
    const char* layout;
    OIIO::TypeDesc written;
  } cases[] = {
      {"eight.png", OIIO::TypeDesc::UINT8, 0, {}, "bgra", OIIO::TypeDesc::UINT8},
      {"sixteen.png", OIIO::TypeDesc::UINT16, 0, {}, "Bgra", OIIO::TypeDesc::UINT16},
      {"half.exr", OIIO::TypeDesc::HALF, 0, {}, "BGra", OIIO::TypeDesc::HALF},
      {"float.tif", OIIO::TypeDesc::FLOAT, 0, {}, "BGra", OIIO::TypeDesc::FLOAT},
      {"ten.dpx", OIIO::TypeDesc::UINT16, 10, {}, "Bgra", OIIO::TypeDesc::UINT16},
      {"photo.jpg", OIIO::TypeDesc::UINT8, 0, {}, "bgra", OIIO::TypeDesc::UINT8},
      {"forced.png", OIIO::TypeDesc::UINT8, 0, {"--format", "VUya"}, "VUya", OIIO::TypeDesc::UINT8},
      {"deep.png", OIIO::TypeDesc::UINT8, 0, {"--depth", "16"}, "bgra", OIIO::TypeDesc::UINT16},
      {"video.tif",
       OIIO::TypeDesc::UINT16,
       0,
       {"--format", "vuya", "--depth", "8"},
       "vuya",
       OIIO::TypeDesc::UINT8},
  };
  for (const auto& c : cases) {
    {
      // create picks the file format from the extension, so the bare name is enough here, while
      // open needs the full path. The enclosing block destroys the writer before the program reads
      // the file.
      auto out = OIIO::ImageOutput::create(c.name);
      ASSERT_TRUE(out) << c.name;
      OIIO::ImageSpec desc(8, 4, 3, c.stored);
      if (c.bitsPerSample != 0) desc.attribute("oiio:BitsPerSample", c.bitsPerSample);
      // The samples are handed over as float and OpenImageIO converts them to the stored type, so
      // one buffer serves every row of the table.
      const std::vector<float> samples(8 * 4 * 3, 0.5f);
      ASSERT_TRUE(out->open(At(c.name), desc));
      ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, samples.data()));
      out->close();
    }
    const std::string output = std::string("out-") + c.name;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--report", "json", At(c.name), At(output)});
    const ProgramResult result = Run(arguments);
    ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
    EXPECT_NE(result.out.find(std::string("\"format\": \"") + c.layout + "\""), std::string::npos)
        << c.name << ": " << result.out;
    auto in = OIIO::ImageInput::open(At(output));
    ASSERT_TRUE(in) << output;
    EXPECT_EQ(in->spec().format, c.written) << output;
    // The layouts have four components, yet a three-channel input must not gain an alpha channel
    // in the output.
    EXPECT_EQ(in->spec().nchannels, 3) << output;
    if (c.bitsPerSample != 0) {
      // The sample type alone cannot show this: the 10-bit file reads back as UINT16, just as a
      // 16-bit one does, and only this attribute tells them apart.
      EXPECT_EQ(in->spec().get_int_attribute("oiio:BitsPerSample"), c.bitsPerSample) << output;
    }
  }
}

// Luma statistics of a stream as ffmpeg's own signalstats filter reports them.
struct LumaRange {
  // The range starts inside out, so the first value read replaces each end. If no statistics were
  // found it stays that way, and the maximum of -1 fails the checks in the test.
  int minimum = 1 << 30;
  int maximum = -1;
};

// Has ffmpeg decode the stream, throw the picture away and print the statistics of each frame to
// the log, then folds them into one range over all frames. The shell status is not checked; an
// absent log shows as the untouched range.
LumaRange SignalStats(const fs::path& stream, const fs::path& log) {
  Shell("ffmpeg -hide_banner -loglevel error -y -f yuv4mpegpipe -i '" + stream.string() +
        "' -vf signalstats,metadata=mode=print:file='" + log.string() + "' -f null -");
  LumaRange range;
  const std::string text = ReadWholeFile(log);
  // Matches just the YMIN and YMAX entries, passing over the averages and the chroma values. Group
  // 1 tells which end it is and group 2 holds the code.
  const std::regex entry(R"(lavfi\.signalstats\.Y(MIN|MAX)=([0-9]+))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const int value = std::stoi((*it)[2]);
    if ((*it)[1] == "MIN") range.minimum = std::min(range.minimum, value);
    if ((*it)[1] == "MAX") range.maximum = std::max(range.maximum, value);
  }
  return range;
}

// Uses ffmpeg both to make the stream and to measure the result, so the luma window is judged by
// something other than the program's own report.
TEST_F(ProgramTest, FfmpegStreamComesBackWithItsLumaInsideTheWindow) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
  // 4:2:0 with the Rec. 709 matrix too: the window holds on the stream's own Y'.
  for (const char* pixelFormat : {"yuv444p", "yuv420p"}) {
    SCOPED_TRACE(pixelFormat);
    ASSERT_EQ(Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i smptehdbars=size=320x180 "
                    "-frames:v 3 -pix_fmt " +
                    std::string(pixelFormat) + " -f yuv4mpegpipe '" + At("bars.y4m") + "'"),
              0);
    const LumaRange before = SignalStats(dir_ / "bars.y4m", dir_ / "before.txt");
    // These two are preconditions: if the bars already lay inside the window, the checks after the
    // run would prove nothing.
    ASSERT_LT(before.minimum, 38);   // the bars reach below 10 % ...
    ASSERT_GT(before.maximum, 213);  // ... and above 90 %
    const ProgramResult result =
        Run({"--set", "Reduction Axis=Luma", "--set", "Luma Min=10", "--set", "Luma Max=90",
             "--matrix", "709", At("bars.y4m"), At("limited.y4m")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("3 frames, 320x180, rendered as \"vuya\""), std::string::npos)
        << result.out;
    // 10 % and 90 % of 16..235 are codes 37.9 and 213.1.
    const LumaRange after = SignalStats(dir_ / "limited.y4m", dir_ / "after.txt");
    // 16 + 0.10 * 219 = 37.9 and 16 + 0.90 * 219 = 213.1, so the whole codes inside the window are
    // 38 to 213.
    EXPECT_GE(after.minimum, 38);
    EXPECT_LE(after.maximum, 213);
    // Keeps the test from passing on a picture that was darkened too far: the brightest luma must
    // still reach the top of the window, give or take one code.
    EXPECT_GE(after.maximum, 212);
  }
}

TEST_F(ProgramTest, ParametersAreTakenByTheirRegisteredNames) {
  Picture grey{2, 2, 3, Bytes(12, 128)};
  WritePicture(dir_ / "grey.png", grey);
  // The second set shows that names and choices match in any letter case, with blanks around the
  // equals sign, and that a choice may be given by number.
  const std::vector<std::string> accepted[] = {
      {"--set", "Reduction Axis=Smart Limit", "--set", "Signal Max=110"},
      {"--set", "reduction axis = chroma and luma", "--set", "Reduction Method=2"},
      {"--set", "Show Split View=on", "--set", "Layout=Vertical", "--set",
       "Split View Percent=33.9"},
      {"--set", "Shadow Threshold=64", "--set", "Highlight Softness=0"},
  };
  // Only acceptance is tested here, through the exit code; the effect of the values on pixels is
  // not looked at. arguments[1] is the first assignment and labels a failure.
  for (const auto& arguments : accepted) {
    std::vector<std::string> all = arguments;
    all.push_back(At("grey.png"));
    const ProgramResult result = Run(all);
    EXPECT_EQ(result.exitCode, 0) << arguments[1] << ": " << result.err;
  }

  const ProgramResult listing = Run({"--list-params"});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  for (const char* text : {"Show Split View", "Split View Percent", "\"Smart Limit\"",
                           "Highlight Softness", "a number from 70 to 130"}) {
    EXPECT_NE(listing.out.find(text), std::string::npos) << text;
  }
}

TEST_F(ProgramTest, ABadParameterIsRefusedInOneLineWithNothingWritten) {
  Picture grey{2, 2, 3, Bytes(12, 128)};
  WritePicture(dir_ / "grey.png", grey);
  // 0x64 would be 100, which lies within 70 to 130, so it has to be refused for its form and not
  // its value. The expected texts are fragments to be found anywhere in the message.
  const struct {
    std::string assignment;
    std::string says;
  } cases[] = {
      {"Signal Max=200", "\"Signal Max\" takes a number from 70 to 130 (got \"200\")"},
      {"Luma Min=ten", "\"Luma Min\" takes a number from -30 to 30"},
      {"Luma Min=nan", "\"Luma Min\" takes a number from -30 to 30"},
      {"Reduction Axis=Sideways",
       "\"Reduction Axis\" takes one of \"Luma\", \"Chroma\", "
       "\"Chroma and Luma\", \"Smart Limit\" (or 1 to 4)"},
      {"Reduction Method=6", "\"Reduction Method\" takes one of"},
      {"Layout=1.5", "\"Layout\" takes one of \"Horizontal\", \"Vertical\""},
      {"Show Split View=maybe", "\"Show Split View\" takes on or off"},
      {"Brightness=3", "no parameter named \"Brightness\"; the parameters are \"Show Split View\""},
      {"Tonal Range Definition=1", "no parameter named \"Tonal Range Definition\""},
      {"Luma Max", "--set takes \"NAME=VALUE\""},
      {"Luma Max=0x64", "\"Luma Max\" takes a number from 70 to 130 (got \"0x64\")"},
  };
  for (const auto& c : cases) {
    // Both a picture and a scope are asked for, so the folder check below covers both kinds of
    // output.
    const ProgramResult result =
        Run({"--set", c.assignment, "--scope", At("scope.png"), At("grey.png"), At("out.png")});
    // Exit code 2 marks a request that is wrong in itself, as with an oversized --size or an
    // output that is the input; inputs that turn out truncated exit with 1.
    EXPECT_EQ(result.exitCode, 2) << c.assignment;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"grey.png"}) << c.assignment;
  }
}

TEST_F(ProgramTest, BadInputIsOneLineANonZeroExitAndNoOutput) {
  const std::string header = "YUV4MPEG2 W4 H2 C444\n";
  const std::string frame = "FRAME\n" + std::string(4 * 2 * 3, '\x80');
  WriteBytes(dir_ / "cut.y4m", Bytes(0));
  {
    // The second frame is cut to 10 bytes: the 6 of its FRAME line and 4 of the 24 sample bytes.
    // The first is whole, so the failure comes after a frame has already been read.
    const std::string cut = header + frame + frame.substr(0, 10);
    WriteBytes(dir_ / "cut.y4m", Bytes(cut.begin(), cut.end()));
    const std::string subsampled = "YUV4MPEG2 W4 H2 C440\n" + frame;  // not a Y4M format
    WriteBytes(dir_ / "440.y4m", Bytes(subsampled.begin(), subsampled.end()));
  }
  // 100 bytes serve three cases at 4 bytes a pixel: 8x8 needs 256, so frame 1 is short; 3x3 needs
  // 36, so two frames fit and 28 bytes remain; 5x5 needs exactly 100, so the module that refuses
  // to render does get a whole frame.
  WriteBytes(dir_ / "short.raw", Bytes(100, 0x80));
  WriteBytes(dir_ / "text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  {
    auto out = OIIO::ImageOutput::create("wide.tif");
    const OIIO::ImageSpec desc(2, 2, 3, OIIO::TypeDesc::UINT32);
    const std::vector<uint32_t> samples(12, 7);
    ASSERT_TRUE(out->open(At("wide.tif"), desc));
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT32, samples.data()));
    out->close();
  }
  // Taken once all inputs exist. Every case must leave exactly this list behind, so a new input
  // file has to be created above this line.
  const std::vector<std::string> inputs = FolderEntries(dir_);
  // The module cases pair a bad module with a bad stream and expect the module's message alone, so
  // the module must be loaded and set up before the stream is reported as bad.
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{At("missing.png"), At("out.png")}, "missing.png: no such file"},
      {{At("cut.y4m"), At("out.y4m")}, "truncated in frame 2"},
      {{At("440.y4m"), At("out.y4m")}, "-pix_fmt yuv444p"},
      {{"--raw", "vuya", "--size", "8x8", At("short.raw"), At("out.raw")},
       "raw frame 1 is truncated (100 of 256 bytes for 8x8 vuya)"},
      {{"--raw", "vuya", "--size", "3x3", At("short.raw"), At("out.raw")},
       "raw frame 3 is truncated (28 of 36 bytes"},  // whole frames first, then a cut one
      {{At("text.png"), At("out.png")}, "cannot read"},
      {{At("wide.tif"), At("out.tif")}, "unsupported image type (uint"},
      {{"--module", At("no-such-module.so"), At("cut.y4m"), At("out.y4m")}, "cannot load module"},
      {{"--module", VL_FAILING_SETUP_MODULE_PATH, At("440.y4m"), At("out.y4m")},
       "failed global setup (error 514): this effect refuses command 1"},
      {{"--module", VL_FAILING_RENDER_MODULE_PATH, "--raw", "vuya", "--size", "5x5",
        At("short.raw"), At("out.raw")},
       "failed to render a frame (error 514): this effect refuses command 11"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Run(c.arguments);
    EXPECT_NE(result.exitCode, 0) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // This includes the cases that fail after whole frames were read, so a partly written output
    // must not remain either.
    EXPECT_EQ(FolderEntries(dir_), inputs) << c.says;
  }
}

// Every input kind has one pixel cap, and an input that claims more bytes than
// it holds fails at once with its truncation message, holding little memory,
// whether the program can see the file's size or reads a pipe.
TEST_F(ProgramTest, AnInputThatClaimsHugeFramesCostsNoMemoryBeforeItFails) {
  // At most 400 MiB of data memory (the program and its libraries take about
  // 100 at the start), so a frame allocated on trust fails the case.
  const std::string y4m = "YUV4MPEG2 W134217727 H2 C444p16\nFRAME\n" + std::string(11, 'y');
  // 134217727 * 2 is 268435454 pixels, two below the cap, so the size is accepted and the failure
  // must come from the missing data. At three 16-bit samples a pixel the frame claims 1610612724
  // bytes and holds 11.
  WriteBytes(dir_ / "huge.y4m", Bytes(y4m.begin(), y4m.end()));
  WriteBytes(dir_ / "short.raw", Bytes(1536, 0x80));
  const std::vector<std::string> inputs = FolderEntries(dir_);
  const struct {
    std::vector<std::string> arguments;
    // An empty string is different from null: it gives the program /dev/null as standard input,
    // for cases that name their input file. Any other text is a file in the scratch folder to use
    // as standard input.
    const char* stdinPath;  // null: read through a pipe
    int exitCode;
    const char* says;
  } cases[] = {
      {{"--raw", "VUya", "--size", "99999999x99999999", At("short.raw"), At("out.raw")}, "", 2,
       "--size 99999999x99999999 is too large (at most 268435456 pixels)"},
      {{"--raw", "bgra", "--size", "1x2000000000", At("short.raw"), At("out.raw")}, "", 2,
       "too large"},
      {{"--raw", "VUya", "--size", "16384x16384", At("short.raw"), At("out.raw")}, "", 1,
       "raw frame 1 is truncated (1536 of 4294967296 bytes"},
      {{"--raw", "VUya", "--size", "16384x16384", "-", At("out.raw")}, nullptr, 1,
       "raw frame 1 is truncated (1536 of 4294967296 bytes"},
      {{At("huge.y4m"), At("out.y4m")}, "", 1, "truncated in frame 1 (11 of 1610612724 bytes)"},
      {{"-", At("out.y4m")}, nullptr, 1, "truncated in frame 1 (11 of 1610612724 bytes)"},
      {{"-", At("out.y4m")}, "huge.y4m", 1, "truncated in frame 1 (11 of 1610612724 bytes)"},
  };
  for (const auto& c : cases) {
    // The second argument from the end is the input. Raw cases that read a dash get the same 1536
    // bytes as short.raw, and the rest get the stream; the value is used only when stdinPath is
    // null.
    const std::string fed = c.arguments[c.arguments.size() - 2] == "-" && c.exitCode == 1 &&
                                    c.arguments.front() == "--raw"
                                ? std::string(1536, '\x80')
                                : y4m;
    // 400 << 20 is 419430400 bytes, far below the 1.6 and 4.3 billion that the accepted frame
    // sizes claim. The size_t keeps the shift out of int arithmetic.
    const Command limited = WithDataLimit(size_t{400} << 20, c.arguments);
    const ProgramResult result =
        c.stdinPath == nullptr
            ? RunProgramOnPipe(limited.program, limited.arguments, dir_, fed)
            : RunProgramAt(limited.program, limited.arguments, dir_,
                           *c.stdinPath ? At(c.stdinPath) : "");
    // The exact code matters here: a program killed by a signal would show as 128 or more, not as
    // a clean refusal.
    EXPECT_EQ(result.exitCode, c.exitCode) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(FolderEntries(dir_), inputs) << c.says;
  }
}

// A module file beside the program is the one it loads, before the one it was
// built with; --module still names any other.
TEST_F(ProgramTest, TheModuleBesideTheProgramIsTheDefault) {
  // The program is copied so that its folder is the scratch folder, where a module can be put
  // beside it without touching the build.
  const fs::path program = dir_ / "videolimiter";
  fs::copy_file(VL_PROGRAM_PATH, program);
  // The module that refuses setup takes the name the program looks for, so its refusal message
  // proves which file was loaded.
  fs::copy_file(VL_FAILING_SETUP_MODULE_PATH, dir_ / fs::path(VL_MODULE_FILE_NAME));
  const ProgramResult beside = RunProgramAt(program.string(), {"--list-params"}, dir_);
  EXPECT_EQ(beside.exitCode, 1);
  EXPECT_NE(beside.err.find("this effect refuses command 1"), std::string::npos) << beside.err;
  // --version still names the program's own version, then fails on the module.
  const ProgramResult version = RunProgramAt(program.string(), {"--version"}, dir_);
  EXPECT_EQ(version.exitCode, 1);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(version.out.rfind("videolimiter ", 0), 0u) << version.out;
  EXPECT_NE(version.err.find("this effect refuses command 1"), std::string::npos) << version.err;
  const ProgramResult named =
      RunProgramAt(program.string(), {"--module", VL_MODULE_PATH, "--list-params"}, dir_);
  EXPECT_EQ(named.exitCode, 0) << named.err;
}

TEST_F(ProgramTest, TheInputIsNeverOverwritten) {
  Picture bars{1, 1, 3, Bytes{255, 255, 0}};
  WritePicture(dir_ / "bars.png", bars);
  const Bytes before = ReadBytes(dir_ / "bars.png");
  // Three ways to hit the input: the same path, the same file spelt with an extra "." folder, and
  // the scope output. The second has a different text, so comparing the strings as given would not
  // catch it.
  for (const auto& arguments :
       {std::vector<std::string>{At("bars.png"), At("bars.png")},
        std::vector<std::string>{At("bars.png"), (dir_ / "." / "bars.png").string()},
        std::vector<std::string>{"--scope", At("bars.png"), At("bars.png")}}) {
    const ProgramResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("is the input file"), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(dir_ / "bars.png"), before);
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"bars.png"});
  }
}

TEST_F(ProgramTest, WithNoInputItLimitsItsOwnTestFrame) {
  const ProgramResult result = Run({});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The list is sorted by character code and "-" comes before ".", so the scope file is first. The
  // extra parentheses keep the macro from splitting the braces at the comma.
  EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{"videolimiter-default-scope.png",
                                                           "videolimiter-default.png"}));
  EXPECT_NE(result.out.find("Legality report: 1 frame, 960x540"), std::string::npos) << result.out;
  const Picture limited = ReadPicture(dir_ / "videolimiter-default.png");
  EXPECT_EQ(limited.width, 960);
  EXPECT_EQ(limited.height, 540);
  const Picture scope = ReadPicture(dir_ / "videolimiter-default-scope.png");
  EXPECT_GT(scope.width, 1000);

  // The test frame leaves every window under the defaults, and the effect
  // brings the composite peaks back inside the signal window: in the 8-bit
  // PNG as written, to within what rounding R', G', B' by half a code moves
  // them (0.59 %).
  const ProgramResult json = Run({"--report", "json", "-o", At("again.png")});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // These four are preconditions: they show that the frame breaks the windows before limiting,
  // without which the output checks would say little.
  EXPECT_GT(JsonNumber(json.out, "input", "luma"), 0.0);
  EXPECT_LT(JsonNumber(json.out, "input", "min"), -5.0);
  EXPECT_GT(JsonNumber(json.out, "input", "high"), 140.0);
  EXPECT_LT(JsonNumber(json.out, "input", "low"), -40.0);
  // Checked from both sides, so the peaks must end at the edge of the window: limiting too much
  // fails as well as limiting too little.
  EXPECT_NEAR(JsonNumber(json.out, "output", "high"), 130.0, 0.59);
  EXPECT_NEAR(JsonNumber(json.out, "output", "low"), -30.0, 0.59);
  EXPECT_EQ(JsonNumber(json.out, "output", "signal"), 0.0);
}

}  // namespace
}  // namespace vltool::testing
