// A run cut into segments and joined again, as a cluster's driver does it:
// the key pictures listed, each stretch limited alone, the segments joined by
// stream copy with the input's other streams, the reports merged; against a
// whole-file run of the same file. The media are made with the ffmpeg
// program and examined with ffprobe and ffmpeg's framemd5 muxer.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tools/MediaTestFolder.h"
#include "tools/media/VideoReader.h"

namespace vltool::testing {
namespace {

namespace fs = std::filesystem;

// Lines of `text` that start with `head`.
size_t CountLines(const std::string& text, const std::string& head) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    count += text.compare(at, head.size(), head) == 0 ? 1 : 0;
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return count;
}

// The first line where two long texts differ, for a message of a few lines.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t line = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
  return "first difference at byte " + std::to_string(at) + ":\n  " +
         a.substr(line, std::min<size_t>(200, at - line + 80)) + "\n  " +
         b.substr(line, std::min<size_t>(200, at - line + 80));
}

// A stretch of frames: FIRST:LAST as --frames takes it.
struct Stretch {
  const char* frames;
  const char* name;
};

class SegmentTest : public MediaTestFolder {
 protected:
  // Every packet of the streams `map` picks, copied: times, sizes and digests.
  std::string Packets(const std::string& file, const std::string& map) {
    return Capture("ffmpeg -hide_banner -loglevel error -nostdin -i '" + file + "' -map " + map +
                   " -c copy -f framemd5 -");
  }

  // The run cut at `stretches`: each a segment with its JSON report, then
  // the join into `output` and the merged report `merged`, which names
  // `reportedOutput` as the output.
  void RunInSegments(const std::string& input, const std::vector<Stretch>& stretches,
                     const std::string& output, const std::string& merged,
                     const std::string& reportedOutput) {
    std::vector<std::string> join = {"--join", input, output};
    std::vector<std::string> merge = {"--merge-reports", merged, "--merged-output", reportedOutput};
    for (const Stretch& s : stretches) {
      const std::string report = std::string(s.name) + ".json";
      const ProgramResult segment =
          RunProgramAt(VL_PROGRAM_PATH,
                       {"-q", "--report", "json", "--frames", s.frames, "--segment", input, s.name},
                       dir_, "", At(report));
      ASSERT_EQ(segment.exitCode, 0) << s.frames << ": " << segment.err;
      join.push_back(s.name);
      merge.push_back(report);
    }
    const ProgramResult joined = Run(join);
    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_EQ(joined.err, "");
    const ProgramResult reports = Run(merge);
    ASSERT_EQ(reports.exitCode, 0) << reports.err;
  }

  // The whole-file run: `output` and its JSON report in `report`.
  void RunWhole(const std::string& input, const std::string& output, const std::string& report) {
    const ProgramResult whole = RunProgramAt(
        VL_PROGRAM_PATH, {"-q", "--report", "json", input, output}, dir_, "", At(report));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
  }
};

// 200 frames of ProRes 4:2:2 with PCM sound and a timecode track.
constexpr char kProResMaster[] =
    "-f lavfi -i testsrc2=size=160x90:rate=25:duration=8 "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 "
    "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -c:a pcm_s16le -timecode 10:00:00:00 "
    "-metadata title=Master in.mov";

TEST_F(SegmentTest, AnIntraOnlyFileInFourSegmentsJoinsToTheWholeRunsPacketsAndReport) {
  Ffmpeg(kProResMaster);
  const ProgramResult keyframes = Run({"--keyframes", "in.mov"});
  ASSERT_EQ(keyframes.exitCode, 0) << keyframes.err;
  std::string every;
  for (int i = 0; i < 200; ++i) every += (i == 0 ? "" : ", ") + std::to_string(i);
  EXPECT_EQ(keyframes.out, "{\"frames\": 200, \"frameRate\": \"25/1\", \"keyframes\": [" + every +
                               "], \"intraOnly\": true}\n");

  RunWhole("in.mov", "whole.mov", "whole.json");
  RunInSegments(
      "in.mov",
      {{"0:49", "s0.mov"}, {"50:99", "s1.mov"}, {"100:149", "s2.mov"}, {"150:", "s3.mov"}},
      "joined.mov", "merged.json", "whole.mov");
  // A segment holds its video alone; the join takes the rest from the input.
  EXPECT_EQ(Capture("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 s1.mov"),
            "video\n");
  // Video, sound and timecode track: every packet the same, byte for byte.
  const std::string whole = Packets("whole.mov", "0");
  EXPECT_EQ(CountLines(whole, "0,"), 200u);
  EXPECT_TRUE(Packets("joined.mov", "0") == whole)
      << FirstDifference(Packets("joined.mov", "0"), whole);
  EXPECT_EQ(Packets("joined.mov", "0:a"), Packets("in.mov", "0:a"));
  EXPECT_EQ(Capture("ffprobe -v error -show_entries format_tags:stream_tags -of flat joined.mov"),
            Capture("ffprobe -v error -show_entries format_tags:stream_tags -of flat whole.mov"));
  const std::string merged = ReadWholeFile(At("merged.json"));
  EXPECT_TRUE(merged == ReadWholeFile(At("whole.json")))
      << FirstDifference(merged, ReadWholeFile(At("whole.json")));
}

struct LongGopCase {
  const char* name;
  std::string make;  // ffmpeg arguments that write the input
  const char* input;
  const char* keyframes;  // what --keyframes prints
  std::vector<Stretch> stretches;
};

void PrintTo(const LongGopCase& c, std::ostream* out) { *out << c.name; }

class LongGopTest : public SegmentTest, public ::testing::WithParamInterface<LongGopCase> {};

TEST_P(LongGopTest, InThreeSegmentsHasTheWholeRunsFramesTimesAndSound) {
  const LongGopCase& c = GetParam();
  Ffmpeg(c.make);
  const ProgramResult keyframes = Run({"--keyframes", c.input});
  ASSERT_EQ(keyframes.exitCode, 0) << keyframes.err;
  EXPECT_EQ(keyframes.out, c.keyframes);

  const std::string ext = fs::path(c.input).extension().string();
  RunWhole(c.input, "whole" + ext, "whole.json");
  RunInSegments(c.input, c.stretches, "joined" + ext, "merged.json", "whole" + ext);
  // The same pictures at the same times.
  const std::string times = FrameTimes("joined" + ext, TimeOrder::Sorted);
  EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), 150);
  EXPECT_TRUE(times == FrameTimes("whole" + ext, TimeOrder::Sorted))
      << FirstDifference(times, FrameTimes("whole" + ext, TimeOrder::Sorted));
  // It decodes without a single error, and the sound is the input's.
  Capture("ffmpeg -hide_banner -v error -xerror -nostdin -i joined" + ext + " -f null - 2>&1");
  EXPECT_EQ(Packets("joined" + ext, "0:a"), Packets(c.input, "0:a"));
  // The merged report: the whole run's frames, times and verdict.
  auto framesAndVerdict = [&](const std::string& report) {
    return Capture(
        "python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(["
        "r[\"frames\"], r[\"verdict\"], r[\"failingFrames\"], r[\"input\"], "
        "[[f[k] for k in (\"index\", \"time\", \"verdict\", \"input\")] "
        "for f in r[\"perFrame\"]]])' " +
        report);
  };
  EXPECT_EQ(framesAndVerdict("merged.json"), framesAndVerdict("whole.json"));
}

constexpr char kLongSource[] =
    "-f lavfi -i testsrc2=size=160x90:rate=25:duration=6 "
    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=6 ";

INSTANTIATE_TEST_SUITE_P(
    Codecs, LongGopTest,
    ::testing::Values(
        LongGopCase{"H264Mp4",
                    std::string(kLongSource) +
                        "-c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 -bf 2 "
                        "-pix_fmt yuv420p -c:a aac -shortest in.mp4",
                    "in.mp4",
                    "{\"frames\": 150, \"frameRate\": \"25/1\", \"keyframes\": [0, 25, 50, 75, "
                    "100, 125], \"intraOnly\": false}\n",
                    {{"0:49", "s0.mp4"}, {"50:99", "s1.mp4"}, {"100:", "s2.mp4"}}},
        // MXF writes each file's times from 0: the join puts them back.
        LongGopCase{"Mpeg2Mxf",
                    std::string(kLongSource) +
                        "-c:v mpeg2video -pix_fmt yuv422p -b:v 8M -g 12 -bf 2 "
                        "-c:a pcm_s16le in.mxf",
                    "in.mxf",
                    "{\"frames\": 150, \"frameRate\": \"25/1\", \"keyframes\": [0, 12, 24, 36, "
                    "48, 60, 72, 84, 96, 108, 120, 132, 144], \"intraOnly\": false}\n",
                    {{"0:47", "s0.mxf"}, {"48:95", "s1.mxf"}, {"96:", "s2.mxf"}}}),
    [](const ::testing::TestParamInfo<LongGopCase>& info) { return info.param.name; });

TEST_F(SegmentTest, SegmentsThatDoNotJoinAreRefusedInOneLineWithNothingWritten) {
  Ffmpeg(kProResMaster);
  for (const auto& [frames, name] : std::vector<Stretch>{{"0:49", "s0.mov"},
                                                         {"50:99", "s1.mov"},
                                                         {"40:99", "s1-early.mov"},
                                                         {"100:199", "s2.mov"}}) {
    const ProgramResult segment =
        RunProgramAt(VL_PROGRAM_PATH,
                     {"-q", "--report", "json", "--frames", frames, "--segment", "in.mov", name},
                     dir_, "", At(std::string(name) + ".json"));
    ASSERT_EQ(segment.exitCode, 0) << frames << ": " << segment.err;
  }
  Ffmpeg(
      "-f lavfi -i testsrc2=size=160x90:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p "
      "-frames:v 50 other.mov");
  ASSERT_EQ(Run({"-q", "--report", "none", "--frames", "50:99", "--segment", "in.mov", "--codec",
                 "prores_ks", "--codec-opt", "profile=3", "s1-hq.mov"})
                .exitCode,
            0);
  struct Case {
    std::vector<std::string> segments;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"s0.mov", "s2.mov"},
       "cannot join s2.mov: it starts at frame 100, where frame 50 is due "
       "(a gap in frames)"},
      {{"s0.mov", "s1-early.mov", "s2.mov"},
       "cannot join s1-early.mov: it starts at frame 40, where frame 50 is due (an overlap in "
       "frames)"},
      {{"s1.mov", "s2.mov"}, "cannot join s1.mov: it starts at frame 50, where frame 0 is due"},
      {{"s0.mov", "s1.mov"}, "they end at frame 99, and in.mov holds 200 frames"},
      {{"s0.mov", "other.mov", "s2.mov"}, "cannot join other.mov: it is h264"},
      {{"s0.mov", "s1-hq.mov", "s2.mov"}, "cannot join s1-hq.mov: it is prores"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--join", "in.mov", "out.mov"};
    arguments.insert(arguments.end(), c.segments.begin(), c.segments.end());
    const ProgramResult joined = Run(arguments);
    EXPECT_EQ(joined.exitCode, 1) << c.message;
    EXPECT_NE(joined.err.find(c.message), std::string::npos) << joined.err;
    EXPECT_EQ(std::count(joined.err.begin(), joined.err.end(), '\n'), 1) << joined.err;
    EXPECT_FALSE(fs::exists(At("out.mov"))) << c.message;
  }
  EXPECT_EQ(Run({"--join", "in.mov", "out.mov", "s0.mov", "s1.mov", "s2.mov"}).exitCode, 0);

  // Reports that do not follow on, and a file that is no video.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--merge-reports", "out.json", "s0.mov.json", "s2.mov.json"},
       "videolimiter: cannot merge s2.mov.json: it starts at frame 100, where frame 50 is due (a "
       "gap in frames)\n"},
      {{"--merge-reports", "out.json", "s0.mov.json", "s0.mov"},
       "videolimiter: s0.mov is not a JSON report of this program: "},
      {{"--keyframes", "s0.mov.json"}, "videolimiter: cannot read s0.mov.json: "},
  };
  for (const auto& [arguments, message] : refused) {
    const ProgramResult run = Run(arguments);
    EXPECT_EQ(run.exitCode, 1) << message;
    EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(At("out.json")));
  }
}

// Each picture ReadFrame gives: its number and time.
std::vector<std::pair<int64_t, int64_t>> NumbersAndTimes(VideoReader& reader, int64_t from) {
  std::vector<std::pair<int64_t, int64_t>> pictures;
  FramePtr frame = NewFrame();
  while (reader.ReadFrame(*frame, {})) {
    if (reader.lastFrameNumber() >= from) pictures.emplace_back(reader.lastFrameNumber(), frame->pts);
    av_frame_unref(frame.get());
  }
  return pictures;
}

struct StartCase {
  const char* name;
  std::string make;
  const char* input;
  int64_t frame;
  int64_t start;  // where StartNear starts: a key picture, or 0 for the beginning
};

// A stretch of a long-GOP file read from the key picture at or before its
// first frame gives the pictures, numbers and times that reading from the
// start gives; where that cannot be trusted (open groups of pictures) it
// reads from the start.
TEST_F(SegmentTest, ALongGopStretchStartsAtItsKeyPictureWithTheNumbersOfTheWholeFile) {
  const std::string source = "-f lavfi -i testsrc2=size=160x90:rate=25:duration=6 ";
  const std::vector<StartCase> cases = {
      {"H.264 in MP4", source + "-c:v libx264 -g 25 -bf 3 -pix_fmt yuv420p h264.mp4", "h264.mp4",
       110, 100},
      {"H.264 in MPEG-TS", source + "-c:v libx264 -g 25 -bf 3 -pix_fmt yuv420p h264.ts",
       "h264.ts", 60, 50},
      {"closed MPEG-2 in MPEG-TS",
       source + "-c:v mpeg2video -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 c.ts", "c.ts",
       105, 100},
      {"open MPEG-2 in MXF", source + "-c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 o.mxf",
       "o.mxf", 100, 0},
      {"the first frame", source + "-c:v libx264 -g 25 -pix_fmt yuv420p first.mp4", "first.mp4",
       0, 0},
  };
  for (const StartCase& c : cases) {
    Ffmpeg(c.make);
    VideoReader whole(At(c.input));
    const auto expected = NumbersAndTimes(whole, c.frame);
    ASSERT_EQ(expected.size(), 150u - static_cast<size_t>(c.frame)) << c.name;
    VideoReader stretch(At(c.input), 2);
    EXPECT_EQ(stretch.StartNear(c.frame), c.start) << c.name;
    EXPECT_EQ(NumbersAndTimes(stretch, c.frame), expected) << c.name;
  }
}

// --threads bounds the codecs' threads too: an encoder whose output does
// not depend on them writes what it wrote without --threads, and x264 the
// same bytes at a given --threads on every run.
TEST_F(SegmentTest, WithThreadsTheEncodersWriteRepeatableBytes) {
  Ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25:duration=2 -c:v prores_ks -pix_fmt "
         "yuv422p10le in.mov");
  Ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25:duration=2 -c:v libx264 -pix_fmt yuv420p "
         "in.mp4");
  for (const char* out : {"p-all.mov", "p-2.mov", "x-2a.mp4", "x-2b.mp4"}) {
    std::vector<std::string> arguments = {"-q"};
    if (std::string(out).find("-2") != std::string::npos) {
      arguments.insert(arguments.end(), {"--threads", "2"});
    }
    arguments.push_back(std::string(out).back() == 'v' ? "in.mov" : "in.mp4");
    arguments.push_back(out);
    const ProgramResult run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << out << ": " << run.err;
  }
  EXPECT_EQ(ReadWholeFile(At("p-2.mov")), ReadWholeFile(At("p-all.mov")));
  EXPECT_EQ(ReadWholeFile(At("x-2a.mp4")), ReadWholeFile(At("x-2b.mp4")));
}

}  // namespace
}  // namespace vltool::testing
