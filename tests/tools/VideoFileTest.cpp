// videolimiter on real video files: media made with the ffmpeg program, run
// through the built program, and the written files examined with ffprobe and
// ffmpeg's own filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/tools/MediaTestFolder.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

// A small clip with luma beyond every window and smooth enough edges that a
// lossy codec's ringing stays small.
constexpr char kSource[] =
    "-f lavfi -i testsrc2=size=128x72:rate=25:duration=0.32,gblur=sigma=1.5 ";
constexpr char kSound[] = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.32 ";

class VideoFileTest : public MediaTestFolder {
 protected:
  // One field of the first stream of a kind ("v", "a", "d").
  std::string Field(const std::string& file, const std::string& stream, const std::string& entry) {
    std::string text = Capture("ffprobe -v error -select_streams " + stream +
                               " -show_entries " + entry + " -of default=nw=1:nk=1 '" + file + "'");
    const size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
  }

  std::string AudioDigest(const std::string& file) {
    return Capture("ffmpeg -hide_banner -loglevel error -nostdin -i '" + file +
                   "' -map 0:a -c copy -f md5 -");
  }

  std::string FileDigest(const std::string& file) { return Capture("md5sum '" + file + "'"); }

  struct LumaRange {
    int minimum = 1 << 30;
    int maximum = -1;
  };

  // The luma extremes of every frame as ffmpeg's signalstats finds them, in
  // the stream's own code values.
  LumaRange SignalStats(const std::string& file) {
    const std::string log = At(".signalstats");
    Ffmpeg("-i '" + file + "' -vf signalstats,metadata=mode=print:file='" + log + "' -f null -");
    LumaRange range;
    const std::string text = ReadWholeFile(log);
    const std::regex entry(R"(lavfi\.signalstats\.Y(MIN|MAX)=([0-9]+))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry);
         it != std::sregex_iterator(); ++it) {
      const int value = std::stoi((*it)[2]);
      if ((*it)[1] == "MIN") range.minimum = std::min(range.minimum, value);
      if ((*it)[1] == "MAX") range.maximum = std::max(range.maximum, value);
    }
    fs::remove(log);
    return range;
  }
};

struct DeliveryCase {
  const char* name;
  std::string make;    // ffmpeg arguments that write input.<ext>
  const char* input;
  const char* output;
  std::vector<std::string> extra;  // options of videolimiter beyond the luma window
  bool audio;
  int bits;
  bool lossless;  // the written luma must land inside the window exactly
  const char* codec;  // expected codec of the output; empty: the input's
  int inputBits = 0;  // the input's depth where it is not `bits`
};

std::vector<DeliveryCase> DeliveryCases() {
  // A ProRes master with a timecode track and PCM sound.
  const std::string master = std::string(kSource) + kSound +
                             "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -c:a pcm_s24le "
                             "-timecode 01:00:00:00 -map 0:v -map 1:a in.mov";
  return {
      {"H264Mp4WithAac", std::string(kSource) + kSound +
           "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest in.mp4",
       "in.mp4", "out.mp4", {}, true, 8, false, ""},
      {"ProRes422Hq10BitMovWithPcmAndTimecode", master, "in.mov", "out.mov", {}, true, 10, false,
       ""},
      {"Ffv1444_12BitMkv", std::string(kSource) + "-c:v ffv1 -level 3 -pix_fmt yuv444p12le in.mkv",
       "in.mkv", "out.mkv", {}, false, 12, true, ""},
      {"Rec709TaggedH264", std::string(kSource) +
           "-c:v libx264 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 "
           "-colorspace bt709 -color_range tv in.mov",
       "in.mov", "out.mov", {"--codec-opt", "qp=0"}, false, 8, true, ""},
      {"InterlacedProRes422Mov", std::string(kSource) +
           "-vf setfield=tff -c:v prores_ks -flags +ildct -pix_fmt yuv422p10le in.mov",
       "in.mov", "out.mov", {}, false, 10, false, ""},
      // Broadcast MPEG-2 counts in frames, its containers in 1/90000 s.
      {"Mpeg2TransportStreamWithMp2", std::string(kSource) + kSound +
           "-c:v mpeg2video -pix_fmt yuv420p -c:a mp2 -shortest in.ts",
       "in.ts", "out.ts", {}, true, 8, false, ""},
      {"Mpeg2ProgramStreamIntoMkv", std::string(kSource) + kSound +
           "-c:v mpeg2video -pix_fmt yuv420p -c:a mp2 -shortest in.mpg",
       "in.mpg", "out.mkv", {}, true, 8, false, ""},
      // The ProRes master into the other containers.
      {"ProRes422HqMovIntoMkv", master, "in.mov", "out.mkv", {}, true, 10, false, ""},
      {"ProRes422HqMovIntoMxf", master, "in.mov", "out.mxf", {}, true, 10, false, ""},
      {"ProRes422HqMovIntoH264Mp4", std::string(kSource) +
           "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -timecode 01:00:00:00 in.mov",
       "in.mov", "web.mp4", {"--codec", "libx264", "--pix-fmt", "yuv420p"}, false, 8, false,
       "h264", 10},
      // Opus starts before zero by its codec delay; the video keeps its times.
      {"Vp9OpusWebm", std::string(kSource) + kSound + "-c:v libvpx-vp9 -c:a libopus in.webm",
       "in.webm", "out.webm", {"--codec-opt", "crf=4", "--codec-opt", "b=0"}, true, 8, false, ""},
      {"Vp9OpusWebmIntoMkv", std::string(kSource) + kSound + "-c:v libvpx-vp9 -c:a libopus in.webm",
       "in.webm", "out.mkv", {"--codec-opt", "crf=4", "--codec-opt", "b=0"}, true, 8, false, ""},
      // Matroska holds DNxHD/HR through its VFW mapping, as ffmpeg writes it.
      {"DnxhrHqMovIntoMkv", std::string(kSource) +
           "-s 256x144 -c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p in.mov",
       "in.mov", "out.mkv", {}, false, 8, false, ""},
      {"Y4m420IntoFfv1Mkv", std::string(kSource) + "-pix_fmt yuv420p in.y4m", "in.y4m", "out.mkv",
       {"--codec", "ffv1"}, false, 8, true, "ffv1"},
  };
}

class DeliveryTest : public VideoFileTest, public ::testing::WithParamInterface<DeliveryCase> {};

// Every delivery comes back with its frames, timestamps, other streams and tags
// as they were, and its own luma inside the window.
TEST_P(DeliveryTest, KeepsStreamsTimestampsAndTagsAndLimitsTheStreamsOwnLuma) {
  const DeliveryCase& c = GetParam();
  Ffmpeg(c.make);
  const std::string in = At(c.input);
  const std::string out = At(c.output);
  const std::string before = FileDigest(in);
  std::vector<std::string> arguments = {"--set", "Reduction Axis=Luma", "--set", "Luma Min=10",
                                        "--set", "Luma Max=80", "--report", "none", "-q"};
  arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
  arguments.push_back(in);
  arguments.push_back(out);
  const ProgramResult result = Run(arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FileDigest(in), before) << "the input was modified";

  if (std::string_view(c.name).starts_with("Interlaced")) {
    ASSERT_NE(Field(in, "v:0", "stream=field_order"), "progressive");
  }
  const std::string times = FrameTimes(in);
  EXPECT_GT(std::count(times.begin(), times.end(), '\n'), 5);
  EXPECT_EQ(FrameTimes(out), times);
  if (c.audio) {
    EXPECT_EQ(AudioDigest(out), AudioDigest(in));
    // Within Matroska's millisecond.
    EXPECT_NEAR(std::stod(Field(out, "a:0", "stream=start_time")),
                std::stod(Field(in, "a:0", "stream=start_time")), 0.0005);
  }
  EXPECT_EQ(Field(out, "v:0", "stream=codec_name"),
            *c.codec ? std::string(c.codec) : Field(in, "v:0", "stream=codec_name"));
  for (const char* entry : {"stream=pix_fmt", "stream=profile", "stream=color_space",
                            "stream=color_primaries", "stream=color_transfer",
                            "stream=color_range", "stream=r_frame_rate",
                            "stream=sample_aspect_ratio", "stream=field_order",
                            "stream_tags=timecode"}) {
    // Another encoder, or lossless H.264, has a profile of its own.
    if ((*c.codec || !c.extra.empty()) && std::string(entry) == "stream=profile") continue;
    const bool formatAsked = std::find(c.extra.begin(), c.extra.end(), "--pix-fmt") != c.extra.end();
    if (formatAsked && std::string(entry) == "stream=pix_fmt") continue;
    std::string written = Field(out, "v:0", entry);
    if (written.empty() && std::string(entry) == "stream_tags=timecode") {
      written = Field(out, "v:0", "format_tags=timecode");  // MXF keeps it on the container
    }
    // Another codec may leave limited range to be inferred, as H.264 does.
    if (*c.codec && std::string(entry) == "stream=color_range" && written == "unknown") continue;
    EXPECT_EQ(written, Field(in, "v:0", entry)) << entry;
  }
  if (std::string(c.input).ends_with(".mov") && std::string(c.output).ends_with(".mov") && c.audio) {
    EXPECT_EQ(Field(out, "d:0", "stream=codec_tag_string"), "tmcd");
  }

  // 10 % and 80 % of the limited range 16..235 (times 2^(bits - 8)).
  auto low = [](double scale) {
    return static_cast<int>(std::ceil((16.0 + 0.1 * 219.0) * scale - 0.5));
  };
  auto high = [](double scale) {
    return static_cast<int>(std::floor((16.0 + 0.8 * 219.0) * scale + 0.5));
  };
  const double inputScale = std::ldexp(1.0, (c.inputBits > 0 ? c.inputBits : c.bits) - 8);
  const LumaRange source = SignalStats(in);
  ASSERT_LT(source.minimum, low(inputScale));
  ASSERT_GT(source.maximum, high(inputScale));
  const double scale = std::ldexp(1.0, c.bits - 8);
  // A lossy codec's ringing may carry a few code values past the limit (2 %).
  const int slack = c.lossless ? 0 : static_cast<int>(0.02 * 219.0 * scale);
  const LumaRange limited = SignalStats(out);
  EXPECT_GE(limited.minimum, low(scale) - slack);
  EXPECT_LE(limited.maximum, high(scale) + slack);
}

// Only the names the test made itself, and nothing the program left behind.
std::vector<std::string> Without(std::vector<std::string> names, const std::vector<std::string>& made) {
  std::erase_if(names, [&](const std::string& n) {
    return std::find(made.begin(), made.end(), n) != made.end();
  });
  return names;
}

// Bad input and outputs that cannot hold the input: one line, a non-zero exit,
// nothing written, the input untouched.
TEST_F(VideoFileTest, BadInputIsOneLineANonZeroExitAndNoOutput) {
  Ffmpeg(std::string(kSource) + "-c:v prores_ks -pix_fmt yuv422p10le clip.mov");
  Ffmpeg(std::string(kSource) + "-pix_fmt yuv420p odd.y4m");
  Ffmpeg(kSound + std::string("tone.wav"));
  Ffmpeg(std::string(kSource) + "-frames:v 1 still.png");
  // A ProRes frame whose header is overwritten cannot be decoded.
  fs::copy_file(At("clip.mov"), At("damaged.mov"));
  const std::string positions = Capture(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 damaged.mov");
  std::vector<long> offsets;
  for (size_t at = 0; at < positions.size();) {
    offsets.push_back(std::stol(positions.substr(at)));
    at = positions.find('\n', at) + 1;
    if (at == 0) break;
  }
  ASSERT_GT(offsets.size(), 4u);
  {
    std::fstream file(At("damaged.mov"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offsets[3] + 8);
    const std::string junk(64, '\xff');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // Bytes no reader knows, and a movie whose header (at its end) is cut off.
  {
    std::string noise(4096, '\0');
    uint32_t state = 12345;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    std::ofstream(At("noise.mp4"), std::ios::binary) << noise;
  }
  fs::copy_file(At("clip.mov"), At("headless.mov"));
  fs::resize_file(At("headless.mov"), fs::file_size(At("clip.mov")) / 2);
  const std::vector<std::string> made = {"clip.mov", "damaged.mov", "headless.mov", "noise.mp4",
                                         "odd.y4m",  "still.png",   "tone.wav"};

  struct Bad {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  const std::vector<Bad> cases = {
      {{"tone.wav", "out.mov"}, 1, "tone.wav holds no video stream"},
      {{"damaged.mov", "out.mov"}, 1, "damaged.mov: frame 3 cannot be decoded"},
      {{"clip.mov", "no-such-folder/out.mov"}, 1, "cannot write no-such-folder/out.mov"},
      {{"clip.mov", "out.png"}, 2, "cannot go into the single image out.png"},
      {{"odd.y4m", "out.png"}, 2, "cannot go into the single image out.png"},
      {{"still.png", "out.mov"}, 2, "is a single picture"},
      {{"noise.mp4", "out.mp4"}, 1, "cannot read noise.mp4 as video or as an image: FFmpeg: "},
      {{"headless.mov", "out.mov"}, 1, "cannot read headless.mov as video or as an image"},
      {{"noise.mp4", "out.png"}, 1, "cannot read noise.mp4 as video or as an image"},
      {{"clip.mov", "out.mp4"}, 2, "the mp4 container cannot hold prores video"},
      {{"clip.mov", "out.mov", "--codec", "no-such-codec"}, 2, "--codec no-such-codec"},
      {{"clip.mov", "out.mov", "--codec-opt", "no_such_option=1"}, 2,
       "--codec-opt no_such_option: prores_ks has no such option"},
      {{"clip.mov", "out.mov", "--pix-fmt", "yuv420p"}, 2, "prores_ks does not take it"},
      {{"clip.mov", "out.mov", "--frames", "9:3"}, 2, "--frames takes FIRST:LAST"},
  };
  const std::string before = FileDigest(At("clip.mov"));
  for (const Bad& c : cases) {
    const ProgramResult result = Run(c.arguments);
    const std::string shown = c.arguments[0] + " " + c.arguments[1];
    EXPECT_EQ(result.exitCode, c.exitCode) << shown << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(Without(FolderEntries(dir_), made), std::vector<std::string>{}) << shown;
  }
  EXPECT_EQ(FileDigest(At("clip.mov")), before);

  // Told to go on, the program leaves the damaged frame out and says so.
  const ProgramResult skipped =
      Run({"--on-error", "skip", "--report", "none", "damaged.mov", "out.mov"});
  ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("frame 3 cannot be decoded"), std::string::npos) << skipped.err;
  EXPECT_EQ(Field(At("out.mov"), "v:0", "stream=nb_frames"), "7");
}

// Numbered image sequences are video: read as one, written frame by frame.
TEST_F(VideoFileTest, NumberedImageSequencesAreReadAndWrittenAsVideo) {
  Ffmpeg(std::string(kSource) + "-c:v libx264 -pix_fmt yuv420p clip.mp4");
  // --progress shows the line even though stderr is a file here.
  ProgramResult result = Run({"--progress", "--report", "none", "clip.mp4", "frame-%03d.png"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("8 of 8 frames"), std::string::npos) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  std::vector<std::string> frames = FolderEntries(dir_);
  std::erase(frames, "clip.mp4");
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_EQ(frames.front(), "frame-001.png");
  EXPECT_EQ(frames.back(), "frame-008.png");

  result = Run({"-q", "--report", "none", "frame-%03d.png", "again.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Pictures of their own files go into the container's own codec.
  EXPECT_EQ(Field(At("again.mkv"), "v:0", "stream=codec_name"), "h264");
  const std::string times = FrameTimes(At("again.mkv"));
  EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), 8);
}

// PCM into MP4 is refused in one line naming --audio-codec; with it the sound
// is encoded again, as long as it was, and the video limited as ever.
TEST_F(VideoFileTest, SoundTheContainerCannotHoldIsEncodedOnlyWhenAsked) {
  Ffmpeg(std::string(kSource) + kSound +
         "-c:v prores_ks -pix_fmt yuv422p10le -c:a pcm_s24le -map 0:v -map 1:a in.mov");
  const std::vector<std::string> toH264 = {"-q", "--report", "none", "--codec", "libx264",
                                           "--pix-fmt", "yuv420p"};
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = toH264;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("in.mov");
    arguments.push_back("web.mp4");
    return Run(arguments);
  };
  const struct {
    std::vector<std::string> extra;
    const char* says;
  } refused[] = {
      {{}, "convert it with --audio-codec NAME"},
      {{"--audio-codec", "nosuch"}, "--audio-codec nosuch: no such audio encoder"},
      {{"--audio-codec", "aac", "--audio-opt", "nosuch=1"}, "--audio-opt nosuch: aac has no such"},
  };
  for (const auto& c : refused) {
    const ProgramResult result = run(c.extra);
    EXPECT_NE(result.exitCode, 0) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(At("web.mp4"))) << c.says;
  }

  const ProgramResult result = run({"--audio-codec", "aac", "--audio-opt", "b=96k"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Field(At("web.mp4"), "a:0", "stream=codec_name"), "aac");
  EXPECT_EQ(Field(At("web.mp4"), "a:0", "stream=sample_rate"), "48000");
  EXPECT_NEAR(std::stod(Field(At("web.mp4"), "a:0", "stream=duration")),
              std::stod(Field(At("in.mov"), "a:0", "stream=duration")), 0.025);
  EXPECT_NEAR(std::stod(Field(At("web.mp4"), "a:0", "stream=start_time")), 0.0, 0.001);
  EXPECT_EQ(FrameTimes(At("web.mp4")), FrameTimes(At("in.mov")));
  EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i web.mp4 -f null - 2>&1"), "");
}

// A sequence written from a sequence is numbered from the input's first number.
TEST_F(VideoFileTest, ASequenceKeepsItsFirstNumber) {
  for (const int first : {0, 3}) {
    Ffmpeg(std::string(kSource) + "-pix_fmt rgb48le -start_number " + std::to_string(first) +
           " in-%04d.dpx");
    const ProgramResult result = Run({"-q", "--report", "none", "in-%04d.dpx", "out-%04d.dpx"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> written = FolderEntries(dir_);
    std::erase_if(written, [](const std::string& name) { return !name.starts_with("out-"); });
    ASSERT_EQ(written.size(), 8u) << first;
    char name[32];
    std::snprintf(name, sizeof name, "out-%04d.dpx", first);
    EXPECT_EQ(written.front(), name);
    std::snprintf(name, sizeof name, "out-%04d.dpx", first + 7);
    EXPECT_EQ(written.back(), name);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
  }
}

// Intra-only H.264 4:2:2 10-bit at 720p, a shape the MOV muxer tags as
// AVC-Intra, comes back intra-only and decoding without an error; a written stream that
// does not decode is a failure with nothing left, never a report.
TEST_F(VideoFileTest, AWrittenStreamThatDoesNotDecodeIsAFailure) {
  Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=25:duration=0.32 -c:v libx264 "
         "-pix_fmt yuv422p10le -x264-params keyint=1 in.mkv");
  for (const char* output : {"out.mov", "out.mp4"}) {
    const ProgramResult result = Run({"-q", "in.mkv", output});
    ASSERT_EQ(result.exitCode, 0) << output << ": " << result.err;
    EXPECT_EQ(Capture(std::string("ffmpeg -v error -nostdin -i ") + output + " -f null - 2>&1"), "")
        << output;
    EXPECT_EQ(Field(At(output), "v:0", "stream=nb_frames"), "8") << output;
    // Intra-only stays intra-only.
    EXPECT_EQ(Capture(std::string("ffprobe -v error -select_streams v:0 -show_entries "
                                  "frame=key_frame -of csv=p=0 ") +
                      output + " | grep -c '^1'"),
              "8\n")
        << output;
  }
  // Without its header in the pictures, the MOV stream cannot be read back.
  const ProgramResult broken = Run({"-q", "--codec-opt", "x264-params=repeat-headers=0", "in.mkv",
                                    "broken.mov"});
  EXPECT_EQ(broken.exitCode, 1) << broken.err;
  EXPECT_NE(broken.err.find("broken.mov: the written video does not decode"), std::string::npos)
      << broken.err;
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1) << broken.err;
  EXPECT_EQ(broken.out, "");
  EXPECT_FALSE(fs::exists(At("broken.mov")));
}

// A house format of constant rate (XDCAM-style MPEG-2 4:2:2, 50 Mb/s, a
// fixed IBBP group) comes back with its group, rate and buffer, and says so.
TEST_F(VideoFileTest, AConstantRateHouseFormatKeepsItsGroupRateAndBuffer) {
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=0.96 -c:v mpeg2video "
         "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 "
         "in.mxf");
  const ProgramResult result = Run({"in.mxf", "out.mxf"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("kept from the input: GOP 12 (IBBPBBPBBPBB)"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("constant rate 50000000 b/s, VBV 17825792 bits"), std::string::npos)
      << result.out;
  auto types = [&](const std::string& file) {
    return Capture("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of "
                   "csv=p=0 " + file + " | grep -o '^[IPB]' | head -13 | tr -d '\\n'");
  };
  EXPECT_EQ(types("in.mxf"), "IBBPBBPBBPBBI");  // the first group and the next key picture
  EXPECT_EQ(types("out.mxf"), types("in.mxf"));
  auto videoBytes = [&](const std::string& file) {
    return std::stod(Capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of "
                             "csv=p=0 " + file + " | awk '{s+=$1} END {print s}'"));
  };
  EXPECT_NEAR(videoBytes("out.mxf") / videoBytes("in.mxf"), 1.0, 0.05);
  for (const char* entry : {"stream_side_data=buffer_size", "stream_side_data=max_bitrate",
                            "stream=bit_rate", "stream=profile", "stream=level"}) {
    EXPECT_EQ(Field(At("out.mxf"), "v:0", entry), Field(At("in.mxf"), "v:0", entry)) << entry;
  }
}

// A constant-rate H.264 stream (x264's nal-hrd=cbr) comes back at its rate,
// with its buffer and its filler data, in MP4 (an avcC header) and in a
// transport stream (start codes); the user's own rate control wins, and a
// capped quality keeps its cap.
TEST_F(VideoFileTest, AnH264StreamKeepsTheRateAndBufferOfItsHrd) {
  // The HRD's rate, buffer and cbr_flag as ffmpeg's header tracer reads
  // them, "name=value" a line.
  auto hrdFields = [&](const std::string& file) {
    return Capture("ffmpeg -hide_banner -nostdin -i " + file +
                   " -map 0:v:0 -c copy -bsf:v trace_headers -f null - 2>&1 | grep -E "
                   "'(bit_rate|cpb_size)_(scale|value_minus1)|cbr_flag' | head -5 | "
                   "awk '{print $5 \"=\" $NF}'");
  };
  for (const char* ext : {"mp4", "ts"}) {
    const std::string in = std::string("in.") + ext;
    const std::string out = std::string("out.") + ext;
    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=0.96 -c:v libx264 "
           "-pix_fmt yuv420p -b:v 1000k -maxrate 1000k -bufsize 500k -x264-params nal-hrd=cbr " +
           in);
    const ProgramResult result = Run({in, out});
    ASSERT_EQ(result.exitCode, 0) << ext << ": " << result.err;
    EXPECT_NE(result.out.find("constant rate 1000000 b/s, VBV 500000 bits, filler data"),
              std::string::npos)
        << result.out;
    const std::string hrd = hrdFields(in);
    EXPECT_EQ(hrd, "bit_rate_scale=0\ncpb_size_scale=1\nbit_rate_value_minus1[0]=15624\n"
                   "cpb_size_value_minus1[0]=15624\ncbr_flag[0]=1\n");
    EXPECT_EQ(hrdFields(out), hrd) << ext;
    auto videoBytes = [&](const std::string& file) {
      return std::stod(Capture("ffprobe -v error -select_streams v:0 -show_entries packet=size "
                               "-of csv=p=0 " + file + " | awk '{s+=$1} END {print s}'"));
    };
    EXPECT_NEAR(videoBytes(out) / videoBytes(in), 1.0, 0.05) << ext;
  }
  const ProgramResult own = Run({"--codec-opt", "crf=20", "in.mp4", "own.mp4"});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(own.out.find("constant rate"), std::string::npos) << own.out;
  EXPECT_EQ(hrdFields("own.mp4"), "");
  // A quality capped by a maximum rate and buffer (nal-hrd=vbr) keeps the cap.
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=0.96 -c:v libx264 -crf 20 "
         "-maxrate 800k -bufsize 400k -x264-params nal-hrd=vbr capped.mp4");
  const ProgramResult capped = Run({"capped.mp4", "capped-out.mp4"});
  ASSERT_EQ(capped.exitCode, 0) << capped.err;
  EXPECT_NE(capped.out.find("maximum rate 800000 b/s, VBV 400000 bits]"), std::string::npos)
      << capped.out;
  const std::string cap = hrdFields("capped.mp4");
  EXPECT_NE(cap.find("cbr_flag[0]=0"), std::string::npos) << cap;
  EXPECT_EQ(hrdFields("capped-out.mp4"), cap);
}

// AVC-Intra (libx264's avcintra-class) comes back intra-only in its class:
// the same profile and the class's fixed picture size. An intra-only stream
// of an Intra profile that is no class keeps its rate instead.
TEST_F(VideoFileTest, AvcIntraStaysIntraOnlyInItsClass) {
  struct Case {
    const char* size;
    const char* format;
    const char* avcIntraClass;
    const char* output;
  };
  for (const Case& c : {Case{"1920x1080", "yuv422p10le", "100", "out.mxf"},
                        Case{"1440x1080", "yuv420p10le", "50", "out.mxf"},
                        Case{"1920x1080", "yuv422p10le", "200", "out.mov"}}) {
    Ffmpeg(std::string("-f lavfi -i testsrc2=size=") + c.size +
           ":rate=25:duration=0.16 -c:v libx264 -pix_fmt " + c.format +
           " -x264-params avcintra-class=" + c.avcIntraClass + " in.mxf");
    const ProgramResult result = Run({"in.mxf", c.output});
    ASSERT_EQ(result.exitCode, 0) << c.avcIntraClass << ": " << result.err;
    EXPECT_NE(result.out.find(std::string("intra-only, profile ")), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(std::string("AVC-Intra class ") + c.avcIntraClass),
              std::string::npos)
        << result.out;
    const std::string out = At(c.output);
    EXPECT_EQ(Field(out, "v:0", "stream=profile"), Field(At("in.mxf"), "v:0", "stream=profile"));
    EXPECT_EQ(Capture("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of "
                      "csv=p=0 " + out + " | grep -c '^1'"),
              "4\n");
    // Every picture of a class has the class's size (after the first, which
    // MOV's repeated headers may make larger).
    auto sizes = [&](const std::string& file) {
      return Capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of "
                     "csv=p=0 " + file + " | tail -n +2 | sort -u");
    };
    EXPECT_EQ(sizes(out), sizes("in.mxf")) << c.avcIntraClass;
  }
  Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=25:duration=0.16 -c:v libx264 "
         "-pix_fmt yuv422p10le -x264-params keyint=1 -b:v 4M in.mkv");
  const ProgramResult other = Run({"in.mkv", "other.mkv"});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_NE(other.out.find("intra-only, profile High 4:2:2 Intra"), std::string::npos)
      << other.out;
  EXPECT_EQ(other.out.find("AVC-Intra"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find(" b/s]"), std::string::npos) << other.out;
}

// Closed groups stay closed and open ones open: MPEG-2's group headers keep
// their closed_gop flags, H.264 keeps IDR key pictures or non-IDR ones (a
// recovery point, x264's open-gop).
TEST_F(VideoFileTest, ClosedAndOpenGroupsStayAsTheInputHasThem) {
  struct Case {
    const char* name;
    const char* make;  // ffmpeg's options for in.<ext>
    const char* ext;
    const char* kept;  // in the report; empty: neither
    const char* traced;  // the header field whose values tell closing
    const char* values;  // those of its values that are kept
    char closedKey;      // its value at a closed group's key picture
  };
  const char* mpeg2 = "-c:v mpeg2video -g 12 -bf 2 -sc_threshold 1000000000 ";
  const char* h264 = "-c:v libx264 -x264-params keyint=12:scenecut=0";
  const std::string closedMpeg2 = std::string(mpeg2) + "-flags +cgop";
  const std::string openH264 = std::string(h264) + ":open-gop=1";
  for (const Case& c :
       {Case{"closed MPEG-2", closedMpeg2.c_str(), "ts", "closed GOP", "closed_gop", "01", '1'},
        Case{"open MPEG-2", mpeg2, "ts", "", "closed_gop", "01", '1'},
        Case{"open H.264", openH264.c_str(), "mp4", "open GOP", "nal_unit_type", "5", '5'},
        Case{"closed H.264", h264, "mp4", "", "nal_unit_type", "5", '5'}}) {
    const std::string in = std::string("in.") + c.ext;
    const std::string out = std::string("out.") + c.ext;
    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 " + std::string(c.make) + " " +
           in);
    const ProgramResult result = Run({in, out});
    ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
    for (const char* word : {"closed GOP", "open GOP"}) {
      EXPECT_EQ(result.out.find(word) != std::string::npos, std::string(c.kept) == word)
          << c.name << ": " << result.out;
    }
    // MPEG-2: every group header's flag; H.264: one 5 for each IDR unit.
    auto closing = [&](const std::string& file) {
      return Capture("ffmpeg -hide_banner -nostdin -i " + file +
                     " -c copy -bsf:v trace_headers -f null - 2>&1 | grep ' " + c.traced +
                     " ' | awk '{print $NF}' | tr -dc " + c.values);
    };
    const std::string before = closing(in);
    EXPECT_EQ(closing(out), before) << c.name;
    // The input is as the case says: every group closed, or only the first.
    const bool closed = std::string_view(c.name).starts_with("closed");
    EXPECT_EQ(std::count(before.begin(), before.end(), c.closedKey) > 1, closed)
        << c.name << ": " << before;
  }
}

// A YUV4MPEG2 file beyond 8 bits, written from a video file, holds the same
// bytes as the stream the program writes from the same pictures.
TEST_F(VideoFileTest, ADeepY4mFileIsWrittenAsTheStreamIs) {
  for (const char* format : {"yuv420p10le", "yuv422p12le"}) {
    Ffmpeg(std::string(kSource) + "-pix_fmt " + format + " -strict -1 in.y4m");
    Ffmpeg("-i in.y4m -c:v ffv1 in.mkv");
    ProgramResult result = Run({"-q", "--report", "none", "in.mkv", "file.y4m"});
    ASSERT_EQ(result.exitCode, 0) << format << ": " << result.err;
    result = Run({"-q", "--report", "none", "in.y4m", "-"});
    ASSERT_EQ(result.exitCode, 0) << format << ": " << result.err;
    EXPECT_EQ(ReadWholeFile(At("file.y4m")), result.out) << format;
    EXPECT_TRUE(result.out.starts_with("YUV4MPEG2 ")) << format;
  }
}

// --frames keeps the frames asked for with their own timestamps, and the
// sound of their time.
TEST_F(VideoFileTest, FramesLimitsPartOfAFileWithItsTimestamps) {
  Ffmpeg(std::string(kSource) + kSound + "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest clip.mp4");
  const ProgramResult result =
      Run({"-q", "--report", "none", "--frames", "2:5", "clip.mp4", "part.mp4"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::string times = FrameTimes(At("clip.mp4"));
  std::vector<std::string> all;
  for (size_t at = 0; at < times.size(); at = times.find('\n', at) + 1) {
    all.push_back(times.substr(at, times.find('\n', at) - at));
  }
  ASSERT_GE(all.size(), 6u);
  EXPECT_EQ(FrameTimes(At("part.mp4")),
            all[2] + "\n" + all[3] + "\n" + all[4] + "\n" + all[5] + "\n");
  const double start = std::stod(Field(At("part.mp4"), "a:0", "stream=start_time"));
  EXPECT_NEAR(start, std::stod(all[2]), 0.03);
}

// The composite peaks of a written file, each luma sample with the chroma
// sample that covers it (nearest neighbour), stay inside the windows of the
// Chroma and Luma axis within the rounding of the samples, at 4:2:0 and 4:2:2.
TEST_F(VideoFileTest, CompositePeaksOfTheWrittenFileStayInsideTheWindows) {
  const struct {
    const char* format;
    int bits;
    int shiftX;
    int shiftY;
  } cases[] = {{"yuv420p", 8, 1, 1}, {"yuv422p10le", 10, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Ffmpeg("-f lavfi -i testsrc2=size=128x72:rate=25:duration=0.16,hue=s=2.5 -c:v ffv1 -pix_fmt " +
           std::string(c.format) + " in.mkv");
    const ProgramResult result =
        Run({"-q", "--report", "none", "--set", "Reduction Axis=Chroma and Luma", "--set",
             "Luma Min=0", "--set", "Luma Max=100", "--set", "Chroma Min=-20", "--set",
             "Chroma Max=120", "in.mkv", "out.mkv"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    struct Peaks {
      double lumaMin = 1e9, lumaMax = -1e9, low = 1e9, high = -1e9;
    };
    auto peaksOf = [&](const std::string& file) {
      Ffmpeg("-i " + file + " -f rawvideo -pix_fmt " + c.format + " planes.raw");
      const std::string bytes = ReadWholeFile(dir_ / "planes.raw");
      const int w = 128, h = 72, cw = w >> c.shiftX, ch = h >> c.shiftY;
      const size_t sample = c.bits > 8 ? 2 : 1;
      const size_t frameBytes = (static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch) * sample;
      auto at = [&](size_t offset) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset * sample;
        return sample == 2 ? static_cast<double>(p[0] | (p[1] << 8)) : static_cast<double>(p[0]);
      };
      const double scale = std::ldexp(1.0, c.bits - 8);
      Peaks peaks;
      for (size_t frame = 0; (frame + 1) * frameBytes <= bytes.size(); ++frame) {
        const size_t base = frame * frameBytes / sample;
        const size_t cb = base + static_cast<size_t>(w) * h;
        const size_t cr = cb + static_cast<size_t>(cw) * ch;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const size_t chroma = static_cast<size_t>(y >> c.shiftY) * cw + (x >> c.shiftX);
            const double luma = (at(base + static_cast<size_t>(y) * w + x) - 16 * scale) / (219 * scale) * 100;
            const double u = (at(cb + chroma) - 128 * scale) / (224 * scale);
            const double v = (at(cr + chroma) - 128 * scale) / (224 * scale);
            const double amplitude = 100 * std::hypot(1.23 * v, 0.87202 * u);
            peaks.lumaMin = std::min(peaks.lumaMin, luma);
            peaks.lumaMax = std::max(peaks.lumaMax, luma);
            peaks.low = std::min(peaks.low, luma - amplitude);
            peaks.high = std::max(peaks.high, luma + amplitude);
          }
        }
      }
      fs::remove(dir_ / "planes.raw");
      return peaks;
    };
    const Peaks before = peaksOf("in.mkv");
    ASSERT_GT(before.high, 125.0);
    ASSERT_LT(before.low, -25.0);
    // Half a code value of luma and of each chroma sample.
    const double rounding = (c.bits > 8 ? 0.25 : 1.0) * 0.6;
    const Peaks after = peaksOf("out.mkv");
    EXPECT_GE(after.lumaMin, 0.0 - rounding);
    EXPECT_LE(after.lumaMax, 100.0 + rounding);
    EXPECT_GE(after.low, -20.0 - rounding);
    EXPECT_LE(after.high, 120.0 + rounding);
    fs::remove(dir_ / "in.mkv");
    fs::remove(dir_ / "out.mkv");
  }
}

// With a codec that codes each frame on its own, the frames outside --frames
// are copied packet for packet and only those inside are limited.
TEST_F(VideoFileTest, FramesOfAnIntraOnlyCodecOutsideTheRangeAreCopiedUnchanged) {
  Ffmpeg(std::string(kSource) + kSound +
         "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -c:a pcm_s16le -shortest clip.mov");
  const ProgramResult result =
      Run({"-q", "--report", "none", "--frames", "2:5", "clip.mov", "part.mov"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(FrameTimes(At("part.mov")), FrameTimes(At("clip.mov")));
  EXPECT_EQ(AudioDigest(At("part.mov")), AudioDigest(At("clip.mov")));
  auto packets = [&](const std::string& file) {
    const std::string text = Capture("ffmpeg -hide_banner -loglevel error -nostdin -i '" + file +
                                     "' -map 0:v -c copy -f framemd5 -");
    std::vector<std::string> digests;
    const std::regex digest(R"(([0-9a-f]{32})\n)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), digest);
         it != std::sregex_iterator(); ++it) {
      digests.push_back((*it)[1]);
    }
    return digests;
  };
  const std::vector<std::string> before = packets(At("clip.mov"));
  const std::vector<std::string> after = packets(At("part.mov"));
  ASSERT_EQ(after.size(), before.size());
  ASSERT_EQ(before.size(), 8u);
  for (size_t i = 0; i < before.size(); ++i) {
    if (i >= 2 && i <= 5) {
      EXPECT_NE(after[i], before[i]) << "frame " << i << " was not limited";
    } else {
      EXPECT_EQ(after[i], before[i]) << "frame " << i << " was not copied";
    }
  }
}

// A movie cut short fails the same way every time: the writer's threads are
// done with everything they use before it goes, so no run crashes or leaves
// a temporary behind (it did about one run in five).
TEST_F(VideoFileTest, ACutMovieFailsAloneEveryTimeWithNothingLeft) {
  Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 2 -c:v mpeg2video -pix_fmt yuv422p "
         "-b:v 50M whole.mxf");
  fs::rename(At("whole.mxf"), At("cut.mxf"));
  fs::resize_file(At("cut.mxf"), fs::file_size(At("cut.mxf")) * 3 / 4);
  std::string first;
  for (int run = 0; run < 40; ++run) {
    const ProgramResult result = Run({"cut.mxf", "out.mxf"});
    ASSERT_EQ(result.exitCode, 1) << "run " << run << ": " << result.err;
    ASSERT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    if (run == 0) first = result.err;
    ASSERT_EQ(result.err, first) << "run " << run;
    ASSERT_EQ(FolderEntries(dir_), std::vector<std::string>{"cut.mxf"}) << "run " << run;
  }
}

// A file that holds fewer frames than it says, or a numbered sequence with a
// number missing, is an input error: under --on-error stop one line naming
// the first frame missing and nothing written; under skip the output without
// them, each gap told and the report's verdict that the file is incomplete.
TEST_F(VideoFileTest, FramesMissingFromTheInputAreAnErrorOrAToldGap) {
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 50 -c:v ffv1 whole.mkv");
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 5 -c:v mpeg2video -pix_fmt yuv422p "
         "-b:v 5M -timecode 01:00:00:00 whole.mxf");
  fs::create_directory(At("seq"));
  Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 10 seq/f-%04d.png");
  fs::remove(At("seq/f-0005.png"));
  for (const char* name : {"mkv", "mxf"}) {
    const std::string whole = At(std::string("whole.") + name);
    const std::string cut = At(std::string("cut.") + name);
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) * (std::string(name) == "mkv" ? 50 : 70) / 100);
    fs::remove(whole);
  }
  const struct {
    std::string input;
    std::string stopSays;  // under stop, after "videolimiter: <input>: "
    std::string skipSays;  // a line under skip
    std::string reportSays;
    int written;
  } cases[] = {
      {"cut.mkv", "frames 25 to 49 (0:00:01.000 to 0:00:01.960) are missing: the file ends after "
                  "frame 24 (at 1.000 s), though its duration",
       "frames 25 to 49 (0:00:01.000 to 0:00:01.960) are missing", "missing frames: 25-49", 25},
      {"cut.mxf", "frames 3 to 4 (01:00:00:03 to 01:00:00:04) are missing: the file ends after "
                  "frame 2 (at 0.120 s), though its duration (0.200 s) says it holds 5 frames",
       "frames 3 to 4 (01:00:00:03 to 01:00:00:04) are missing",
       "missing frames: 3-4 (01:00:00:03 - 01:00:00:04): the file ends", 3},
      {"seq/f-%04d.png", "frame 4 (0:00:00.160) is missing: f-0005.png is not there; the sequence "
                         "goes on at f-0006.png",
       "frame 4 (0:00:00.160) is missing: f-0005.png is not there", "missing frames: 4", 9},
  };
  for (const auto& c : cases) {
    const ProgramResult stopped = Run({c.input, "out.mkv"});
    EXPECT_EQ(stopped.exitCode, 1) << c.input << ": " << stopped.err;
    EXPECT_EQ(stopped.err.rfind("videolimiter: " + c.input + ": " + c.stopSays, 0), 0u)
        << stopped.err;
    EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
    EXPECT_FALSE(fs::exists(At("out.mkv"))) << c.input;

    const ProgramResult skipped = Run({"--on-error", "skip", c.input, "out.mkv"});
    ASSERT_EQ(skipped.exitCode, 0) << c.input << ": " << skipped.err;
    EXPECT_NE(skipped.err.find(c.skipSays), std::string::npos) << skipped.err;
    EXPECT_NE(skipped.out.find(c.reportSays), std::string::npos) << skipped.out;
    EXPECT_NE(skipped.out.find("verdict: FAIL (the file is incomplete: "), std::string::npos)
        << skipped.out;
    const std::string times = FrameTimes(At("out.mkv"));
    EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), c.written) << c.input;
    fs::remove(At("out.mkv"));
  }
  // The report's other writers tell the gap too, and --strict fails on it.
  const ProgramResult json =
      Run({"--on-error", "skip", "--strict", "--report", "json", "seq/f-%04d.png", "out.mkv"});
  EXPECT_EQ(json.exitCode, 3) << json.err;
  EXPECT_NE(json.out.find("\"complete\": false,\n  \"missingFrames\": [{\"first\": 4, \"last\": 4, "
                          "\"firstTime\": 0.160000"),
            std::string::npos)
      << json.out;
  const ProgramResult csv =
      Run({"--on-error", "skip", "--report", "csv", "seq/f-%04d.png", "out.mkv"});
  EXPECT_NE(csv.out.find("\n4,0.160000,,missing\n5,0.200000,,"), std::string::npos) << csv.out;
}

// Files attached to a Matroska file (fonts for its subtitles) go with it.
TEST_F(VideoFileTest, AttachmentsOfAMatroskaFileAreKept) {
  {
    std::ofstream font(At("font.ttf"), std::ios::binary);
    font << "not really a font, but its bytes must come back";
  }
  Ffmpeg(std::string(kSource) + "-attach font.ttf -metadata:s:t mimetype=application/x-truetype-font "
         "-c:v ffv1 in.mkv");
  const ProgramResult result = Run({"-q", "--report", "none", "in.mkv", "out.mkv"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Field(At("out.mkv"), "t:0", "stream_tags=filename"), "font.ttf");
  EXPECT_EQ(Field(At("out.mkv"), "t:0", "stream_tags=mimetype"), "application/x-truetype-font");
  Capture("ffmpeg -hide_banner -loglevel quiet -nostdin -dump_attachment:t:0 '" + At("back.ttf") +
          "' -i '" + At("out.mkv") + "' -f null - 2>&1 || true");
  EXPECT_EQ(FileDigest(At("back.ttf")).substr(0, 32), FileDigest(At("font.ttf")).substr(0, 32));
}

// A damaged long-GOP file comes out the same on every run and at any thread
// count: the same exit, the same messages, the same pictures. (x264 codes
// otherwise at another thread count of its own, which --threads bounds: it
// is held at four here.)
TEST_F(VideoFileTest, ADamagedFileComesOutTheSameOnEveryRun) {
  Ffmpeg("-f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v libx264 -g 25 -pix_fmt yuv420p "
         "clip.mkv");
  {
    std::fstream file(At("clip.mkv"), std::ios::in | std::ios::out | std::ios::binary);
    const auto size = static_cast<std::streamoff>(fs::file_size(At("clip.mkv")));
    uint32_t state = 5;
    for (int k = 1; k <= 6; ++k) {
      std::string junk(200, '\0');
      for (char& c : junk) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
      file.seekp(size / 8 * k + 137 * k);
      file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
  }
  for (const char* onError : {"stop", "skip"}) {
    std::string firstErr;
    std::string firstPictures;
    int firstExit = -1;
    for (const char* threads : {"1", "3", "8", "1", "3", "8", "16", "16"}) {
      fs::remove(At("out.mkv"));
      const ProgramResult result = Run({"--on-error", onError, "--threads", threads, "--codec-opt",
                                        "threads=4", "--report", "none", "clip.mkv", "out.mkv"});
      const std::string pictures =
          fs::exists(At("out.mkv"))
              ? Capture("ffmpeg -hide_banner -loglevel error -nostdin -i out.mkv -f framemd5 -")
              : "";
      if (firstExit < 0) {
        firstExit = result.exitCode;
        firstErr = result.err;
        firstPictures = pictures;
        EXPECT_NE(firstErr, "") << onError;
      }
      EXPECT_EQ(result.exitCode, firstExit) << onError << " --threads " << threads;
      EXPECT_EQ(result.err, firstErr) << onError << " --threads " << threads;
      EXPECT_EQ(pictures, firstPictures) << onError << " --threads " << threads;
    }
    EXPECT_EQ(firstExit, std::string(onError) == "stop" ? 1 : 0) << firstErr;
  }
}

// A picture is limited where the decoder left it when nothing else holds it
// (an intra-only codec's), else in a copy (a long-GOP codec's, which later
// pictures are predicted from): either way the file holds what the same
// pictures give limited as a stream, and the report measures the input as
// decoded, before it was limited (here into the input's own lossy codec).
TEST_F(VideoFileTest, PicturesLimitedWhereTheyWereDecodedAreTheStreamsOwn) {
  const struct {
    const char* name;
    const char* encode;
    const char* pixFmt;
  } cases[] = {
      {"ProRes", "-c:v prores_ks -pix_fmt yuv422p10le", "yuv422p10le"},
      {"H264", "-c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p", "yuv420p"},
  };
  auto inputFigures = [](const std::string& json) {
    const size_t from = json.find("\"input\":");
    return from == std::string::npos ? json : json.substr(from, json.find("\"output\":") - from);
  };
  for (const auto& c : cases) {
    for (const char* file : {"in.mov", "in.y4m", "out.mkv", "out.mov", "out.y4m"}) {
      fs::remove(At(file));
    }
    Ffmpeg(std::string("-f lavfi -i testsrc2=size=128x72:rate=25:duration=1 ") +
           "-vf eq=saturation=2.5:contrast=1.4 " + c.encode + " in.mov");
    Ffmpeg(std::string("-i in.mov -pix_fmt ") + c.pixFmt + " -strict -1 in.y4m");
    const ProgramResult stream = Run({"--report", "json", "in.y4m", "out.y4m"});
    // One thread: the decoder hands each picture on before it decodes the next.
    const ProgramResult lossless = Run({"-q", "--threads", "1", "--report", "none", "--codec",
                                        "ffv1", "in.mov", "out.mkv"});
    const ProgramResult lossy = Run({"--report", "json", "in.mov", "out.mov"});
    ASSERT_EQ(stream.exitCode, 0) << c.name << stream.err;
    ASSERT_EQ(lossless.exitCode, 0) << c.name << lossless.err;
    ASSERT_EQ(lossy.exitCode, 0) << c.name << lossy.err;
    auto pictures = [&](const char* name) {
      return Capture(std::string("ffmpeg -hide_banner -loglevel error -nostdin -i ") + name +
                     " -pix_fmt " + c.pixFmt + " -f rawvideo -f md5 -");
    };
    EXPECT_EQ(pictures("out.mkv"), pictures("out.y4m")) << c.name;
    EXPECT_EQ(inputFigures(lossy.out), inputFigures(stream.out)) << c.name;
    EXPECT_NE(inputFigures(lossy.out).find("\"pixels\""), std::string::npos) << lossy.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, DeliveryTest, ::testing::ValuesIn(DeliveryCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vltool::testing
