// HDR material through the built program: PQ and HLG files made with the
// ffmpeg program, limited on what applies to HDR, measured with BT.2020's
// matrix, and written with their mastering-display and light-level metadata
// and colour tags, as ffprobe reads the written files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/MediaTestFolder.h"

namespace vltool::testing {
namespace {

// Saturated bars whose composite peaks pass the SDR windows while Y' stays
// inside 0..100 %: the HDR limit leaves them, the composite windows do not.
// 64x64, the smallest picture SVT-AV1 takes.
// Edges softened, for a lossy codec's ringing to keep Y' inside too.
constexpr char kBars[] = "-f lavfi -i testsrc2=size=64x64:rate=10:duration=0.4,gblur=sigma=1.5 ";
constexpr char kHdr10Tags[] = " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc ";
constexpr char kHdr10Params[] =
    "-x265-params log-level=error:hdr10=1:master-display="
    "'G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)':max-cll=1000,400 ";

class HdrVideoTest : public MediaTestFolder {
 protected:
  // The HDR10 clip as a phone or a grading suite delivers it: HEVC 10-bit.
  void MakeHdr10(const std::string& name) {
    Ffmpeg(std::string(kBars) + "-pix_fmt yuv420p10le -c:v libx265 " + kHdr10Params + kHdr10Tags +
           name);
  }
};

// The JSON report's value of `key` (its first), as written.
std::string JsonValue(const std::string& json, const std::string& key) {
  std::smatch match;
  const std::regex entry("\"" + key + "\": (\"[^\"]*\"|[0-9]+)");
  return std::regex_search(json, match, entry) ? match[1].str() : "";
}

// The first "key=NUM/DEN" of ffprobe's output, as a number; NaN when none.
double RationalValue(const std::string& text, const std::string& key) {
  std::smatch match;
  const std::regex entry("(^|\n)" + key + "=([0-9]+)/([0-9]+)");
  if (!std::regex_search(text, match, entry)) return std::nan("");
  return std::stod(match[2].str()) / std::stod(match[3].str());
}

constexpr char kHdrNotice[] = "is HDR (PQ): the composite windows are a rule of SDR television";

TEST_F(HdrVideoTest, Hdr10IsLimitedOnLumaAloneAndMeasuredWithTheBt2020Matrix) {
  MakeHdr10("in.mkv");
  const ProgramResult hdr = Run({"--report", "json", "in.mkv", "out.mkv"});
  ASSERT_EQ(hdr.exitCode, 0) << hdr.err;
  EXPECT_NE(hdr.err.find(std::string("videolimiter: in.mkv ") + kHdrNotice), std::string::npos)
      << hdr.err;
  EXPECT_EQ(std::count(hdr.err.begin(), hdr.err.end(), '\n'), 1) << hdr.err;
  EXPECT_EQ(JsonValue(hdr.out, "matrix"), "\"2020\"");
  EXPECT_EQ(JsonValue(hdr.out, "axis"), "\"Luma\"");
  EXPECT_EQ(JsonValue(hdr.out, "changedPixels"), "0") << "the bars' Y' is inside 0..100 %";

  // Only checked, the same rule is what is judged.
  const ProgramResult check = Run({"--check", "--report", "json", "in.mkv"});
  EXPECT_NE(check.err.find("so only Y' is judged, to 0..100 %"), std::string::npos) << check.err;
  EXPECT_NE(check.out.find("\"heldWindows\": [\"luma\"]"), std::string::npos) << check.out;

  // Told otherwise, by the option or by the user's own parameters, the
  // composite windows apply and the bars are limited.
  const ProgramResult composite = Run({"--report", "json", "--hdr-composite", "in.mkv", "c.mkv"});
  ASSERT_EQ(composite.exitCode, 0) << composite.err;
  EXPECT_NE(composite.err.find("as --hdr-composite asks"), std::string::npos) << composite.err;
  EXPECT_EQ(JsonValue(composite.out, "axis"), "\"Smart Limit\"");
  EXPECT_NE(JsonValue(composite.out, "changedPixels"), "0");
  EXPECT_EQ(JsonValue(composite.out, "matrix"), "\"2020\"");
  const ProgramResult set =
      Run({"--report", "json", "--set", "Reduction Axis=Chroma", "in.mkv", "s.mkv"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(JsonValue(set.out, "axis"), "\"Chroma\"");
  EXPECT_NE(JsonValue(set.out, "changedPixels"), "0");

  // Said to be SDR, the same file is limited as SDR is, without a notice.
  const ProgramResult sdr = Run({"--report", "json", "--transfer", "sdr", "in.mkv", "d.mkv"});
  ASSERT_EQ(sdr.exitCode, 0) << sdr.err;
  EXPECT_EQ(sdr.err.find("HDR"), std::string::npos) << sdr.err;
  EXPECT_NE(JsonValue(sdr.out, "changedPixels"), "0");
}

struct Hdr10Case {
  const char* name;
  std::vector<std::string> codec;  // the program's options
  const char* output;
  bool frameSideData;  // the decoder gives the metadata on the pictures (from the SEI)
  const char* bitstreamCheck;  // what trace_headers shows of the SEI; empty: nothing to look at
};

class Hdr10MetadataTest : public HdrVideoTest, public ::testing::WithParamInterface<Hdr10Case> {};

TEST_P(Hdr10MetadataTest, MasteringDisplayLightLevelAndTagsAreWritten) {
  const Hdr10Case& c = GetParam();
  MakeHdr10("in.mkv");
  std::vector<std::string> arguments = c.codec;
  arguments.insert(arguments.end(), {"--report", "none", "in.mkv", c.output});
  const ProgramResult result = Run(arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string file = std::string("'") + c.output + "'";
  // The container's own record of the metadata (MKV's Colour, MOV's mdcv and clli).
  const std::string streams = Capture("ffprobe -v error -select_streams v:0 -show_streams " + file);
  for (const char* line :
       {"color_transfer=smpte2084", "color_primaries=bt2020", "color_space=bt2020nc",
        "side_data_type=Mastering display metadata", "side_data_type=Content light level metadata",
        "max_content=1000", "max_average=400"}) {
    EXPECT_NE(streams.find(line), std::string::npos) << line << "\n" << streams;
  }
  // MKV keeps the luminances as floats, MOV in the SEI's units.
  EXPECT_DOUBLE_EQ(RationalValue(streams, "max_luminance"), 1000.0) << streams;
  EXPECT_NEAR(RationalValue(streams, "min_luminance"), 0.0001, 1e-7) << streams;
  if (c.frameSideData) {
    const std::string frames = Capture(
        "ffprobe -v error -select_streams v:0 -show_frames -read_intervals %+#1 " + file);
    for (const char* line : {"side_data_type=Mastering display metadata", "max_content=1000",
                             "side_data_type=Content light level metadata"}) {
      EXPECT_NE(frames.find(line), std::string::npos) << line << "\n" << frames;
    }
  }
  if (*c.bitstreamCheck != '\0') {
    const std::string trace = Capture("ffmpeg -hide_banner -nostdin -v info -i " + file +
                                      " -c copy -bsf:v trace_headers -f null - 2>&1 | grep -E "
                                      "'Mastering Display|max_content_light_level'");
    EXPECT_NE(trace.find(c.bitstreamCheck), std::string::npos) << trace;
    EXPECT_NE(trace.find("max_content_light_level"), std::string::npos) << trace;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, Hdr10MetadataTest,
    ::testing::Values(
        Hdr10Case{"x265Mkv", {}, "out.mkv", true, "Mastering Display Colour Volume"},
        Hdr10Case{"x265Mp4", {}, "out.mp4", true, ""},
        Hdr10Case{"x264Mp4", {"--codec", "libx264", "--pix-fmt", "yuv420p10le"}, "out.mp4", false,
                  "Mastering Display Colour Volume"},
        Hdr10Case{"svtAv1Mkv", {"--codec", "libsvtav1"}, "out.mkv", true, ""},
        Hdr10Case{"proResMov", {"--codec", "prores_ks"}, "out.mov", false, ""},
        Hdr10Case{"ffv1Mkv", {"--codec", "ffv1"}, "out.mkv", false, ""}),
    [](const ::testing::TestParamInfo<Hdr10Case>& info) { return std::string(info.param.name); });

TEST_F(HdrVideoTest, HlgIsHdrAndSdrIsLimitedAsBefore) {
  Ffmpeg(std::string(kBars) +
         "-pix_fmt yuv422p10le -c:v ffv1 -color_primaries bt2020 -color_trc arib-std-b67 "
         "-colorspace bt2020nc hlg.mkv");
  const ProgramResult hlg = Run({"--report", "json", "hlg.mkv", "out.mkv"});
  ASSERT_EQ(hlg.exitCode, 0) << hlg.err;
  EXPECT_NE(hlg.err.find("hlg.mkv is HDR (HLG): the composite windows"), std::string::npos)
      << hlg.err;
  EXPECT_EQ(JsonValue(hlg.out, "matrix"), "\"2020\"");
  EXPECT_EQ(JsonValue(hlg.out, "changedPixels"), "0");
  EXPECT_EQ(Capture("ffprobe -v error -select_streams v:0 -show_entries "
                    "stream=color_transfer,color_primaries,color_space -of csv=p=0 out.mkv"),
            "bt2020nc,arib-std-b67,bt2020\n");

  // The same bars as SDR television: the windows apply, with the file's own matrix.
  Ffmpeg(std::string(kBars) +
         "-pix_fmt yuv422p10le -c:v ffv1 -color_primaries bt709 -color_trc bt709 "
         "-colorspace bt709 sdr.mkv");
  const ProgramResult sdr = Run({"--report", "json", "sdr.mkv", "sdr-out.mkv"});
  ASSERT_EQ(sdr.exitCode, 0) << sdr.err;
  EXPECT_EQ(sdr.err, "");
  EXPECT_EQ(JsonValue(sdr.out, "matrix"), "\"709\"");
  EXPECT_EQ(JsonValue(sdr.out, "axis"), "\"Smart Limit\"");
  EXPECT_NE(JsonValue(sdr.out, "changedPixels"), "0");

  // An untagged file said to be PQ: HDR, and BT.2020's matrix in want of a tag.
  Ffmpeg(std::string(kBars) + "-pix_fmt yuv422p10le -c:v ffv1 plain.mkv");
  const ProgramResult said = Run({"--report", "json", "--transfer", "pq", "plain.mkv"});
  ASSERT_EQ(said.exitCode, 0) << said.err;
  EXPECT_NE(said.err.find("plain.mkv is HDR (PQ)"), std::string::npos) << said.err;
  EXPECT_EQ(JsonValue(said.out, "matrix"), "\"2020\"");
  const ProgramResult told = Run({"--report", "json", "--transfer", "pq", "--matrix", "709", "plain.mkv"});
  EXPECT_EQ(JsonValue(told.out, "matrix"), "\"709\"");
}

}  // namespace
}  // namespace vltool::testing
