// Written pictures judged as written and made again where the encoder put
// them outside what they must hold: the tries of a group on their own, and
// whole runs on files made with ffmpeg, with a stand-in for the limiting
// (Y' clamped to its nominal range) and a judge of Y' on the written file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/media/GroupRetry.h"
#include "tools/media/VideoJob.h"

namespace vltool {
namespace {

namespace fs = std::filesystem;

TEST(GroupRetry, WindowsLeftArePulledInByTheExcursionAndACode) {
  struct Case {
    const char* name;
    std::vector<double> before;
    WrittenVerdict verdict;
    std::vector<double> pulled;
  };
  const Case cases[] = {
      {"first try", {}, {{3.0, -2.0}, 1.0}, {4.0, 0.0}},
      {"again, on the other side", {4.0, 0.0}, {{0.0, 0.5}, 0.25}, {4.0, 0.75}},
      {"both sides", {1.0, 1.0}, {{2.0, 2.0}, 1.0}, {4.0, 4.0}},
      {"a window the judge could not tell", {}, {{NAN}, 1.0}, {1.0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PulledIn(c.before, c.verdict), c.pulled) << c.name;
  }
  EXPECT_TRUE(WrittenVerdict{}.Passes());
  EXPECT_TRUE((WrittenVerdict{{0.0, -1.0}, 1.0}).Passes());
  EXPECT_FALSE((WrittenVerdict{{NAN}, 1.0}).Passes());
}

// Pictures made after a failing one are pulled in ahead as far as it is made
// again; after a group that passes with room to spare, back by a quarter of it.
TEST(GroupRetry, MarginAheadFollowsWhatTheEncoderAdds) {
  std::vector<double> margin;
  WidenMargin(margin, {}, {{-4.0, -1.0}, 1.0});
  EXPECT_TRUE(margin.empty()) << "a picture that passes widens nothing";
  WidenMargin(margin, {2.0, 0.0}, {{3.0, -1.0}, 1.0});
  EXPECT_EQ(margin, (std::vector<double>{6.0, 0.0}));
  WidenMargin(margin, {}, {{1.0, 2.0}, 1.0});
  EXPECT_EQ(margin, (std::vector<double>{6.0, 3.0})) << "never narrowed by a failing picture";
  NarrowMargin(margin, {6.0, 2.0}, 1.0);
  EXPECT_EQ(margin, (std::vector<double>{5.0, 3.0}));
  NarrowMargin(margin, {30.0, 0.5}, 1.0);
  EXPECT_EQ(margin, (std::vector<double>{0.0, 3.0}));
}

// A group of three whose second picture fails by `excess` at first: each
// try is handed the pulls so far and says which pictures pass.
TEST(GroupRetry, TriesStopAtThePassingOneAndKeepTheBestOtherwise) {
  const WrittenVerdict pass{{-1.0}, 1.0};
  const WrittenVerdict fail{{2.0}, 1.0};
  struct Case {
    const char* name;
    std::vector<std::vector<WrittenVerdict>> tries;  // what each try judges
    int kept;
    std::vector<bool> passes;
    int made;  // tries asked for
  };
  const Case cases[] = {
      {"second try passes", {{pass, fail, pass}, {pass, pass, pass}}, 2, {true, true, true}, 2},
      {"never passes: the later of the best", {{pass, fail, fail}, {pass, fail, pass},
                                                {pass, fail, pass}}, 3, {true, false, true}, 3},
      {"every try worse: the first writing", {{fail, fail, pass}, {fail, fail, fail},
                                               {fail, fail, pass}}, 0, {true, false, true}, 3},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::vector<double>>> pulls;
    int made = 0;
    const GroupSettlement settled = RetryGroup(
        {pass, fail, pass}, {}, [&](const std::vector<std::vector<double>>& p, int attempt) {
          EXPECT_EQ(attempt, made + 1) << c.name;
          pulls.push_back(p);
          return c.tries[static_cast<size_t>(made++)];
        });
    EXPECT_EQ(made, c.made) << c.name;
    EXPECT_EQ(settled.kept, c.kept) << c.name;
    EXPECT_EQ(settled.passes, c.passes) << c.name;
    // The whole group as far as what failed, further each time it fails again.
    EXPECT_EQ(pulls[0], (std::vector<std::vector<double>>{{3.0}, {3.0}, {3.0}})) << c.name;
    if (pulls.size() > 1 && !c.tries[0][1].Passes()) {
      EXPECT_EQ(pulls[1][1], std::vector<double>{6.0}) << c.name;
      EXPECT_EQ(pulls[1][0], std::vector<double>{6.0}) << c.name;
    }
  }
}

std::string Output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return "";
  }
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    text.append(buffer, got);
  }
  ::pclose(pipe);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Y' of each picture of the file, lowest and highest, as ffmpeg's signalstats gives them.
std::vector<std::pair<int, int>> LumaExtremes(const std::string& file) {
  std::vector<std::pair<int, int>> extremes;
  for (const std::string& line :
       Lines(Output("ffprobe -v error -f lavfi -i \"movie='" + file +
                    "',signalstats\" -show_entries "
                    "frame_tags=lavfi.signalstats.YMIN,lavfi.signalstats.YMAX -of csv=p=0"))) {
    int low = 0;
    int high = 0;
    if (std::sscanf(line.c_str(), "%d,%d", &low, &high) == 2) {
      extremes.emplace_back(low, high);
    }
  }
  return extremes;
}

// Every packet of the file in the order it holds them: stream, times, flags.
std::vector<std::string> PacketTimes(const std::string& file) {
  return Lines(Output("ffprobe -v error -show_entries packet=stream_index,pts,dts,duration,flags "
                      "-of csv=p=0 '" + file + "'"));
}

// The sound's packets: times and a hash of their bytes.
std::vector<std::string> SoundPackets(const std::string& file) {
  return Lines(Output("ffprobe -v error -select_streams a -show_entries packet=pts,dts,size,data_hash "
                      "-show_data_hash MD5 -of csv=p=0 '" + file + "'"));
}

// Y' clamped to low..high, the rest of the picture as it is.
void ClampLuma(const PlanarPicture& in, PlanarPicture& out, int low, int high) {
  out = in;
  for (uint16_t& y : out.planes[0]) {
    y = static_cast<uint16_t>(std::clamp<int>(y, low, high));
  }
}

// Y' of a picture, lowest and highest.
std::pair<int, int> LumaExtremesOf(const PictureBytes& picture) {
  int lowest = 1 << 16;
  int highest = -1;
  for (int32_t y = 0; y < picture.shape.height; ++y) {
    const unsigned char* row = picture.planes[0] + static_cast<size_t>(y) * picture.rowBytes[0];
    for (int32_t x = 0; x < picture.shape.width; ++x) {
      const int v = picture.sampleBytes == 1 ? row[x] : reinterpret_cast<const uint16_t*>(row)[x];
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  return {lowest, highest};
}

// How far Y' is outside low..high, below and above, in code values of the
// picture's depth; a margin of one 8-bit code value.
WrittenVerdict JudgeLuma(const PictureBytes& written, int low, int high) {
  const auto [lowest, highest] = LumaExtremesOf(written);
  const double code = static_cast<double>(1 << (written.shape.bitDepth - 8));
  return {{static_cast<double>(low - lowest), static_cast<double>(highest - high)}, code};
}

// Window w's pull, in whole code values.
int Pull(const std::vector<double>& pull, size_t w) {
  return w < pull.size() ? static_cast<int>(std::ceil(pull[w])) : 0;
}

// A run that limits Y' to low..high and, with `judged`, judges the written
// pictures on the same range (`never`: a frame that is never passed).
struct LumaRun {
  LumaRun(int low, int high, bool judged = false, int64_t never = -1)
      : low(low), high(high), judged(judged), never(never) {}
  int low;
  int high;
  bool judged;
  int64_t never;
  bool inPlace = false;  // limited in the encoder's frame, as the program does where it can
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<RetriedPicture> retried;
  // With `watchAgain`: Y' extremes of each picture decodedAgain hands on, by
  // frame, in the order handed on.
  bool watchAgain = false;
  std::mutex againMutex;
  std::vector<std::pair<int64_t, std::pair<int, int>>> again;
  std::vector<double> firstPullIn;     // the job's
  std::vector<double> firstFramePull;  // what the first picture was limited with

  int64_t Run(const std::string& in, const std::string& out) {
    VideoFileJob job;
    job.input = in;
    job.outputName = out;
    job.writePath = out;
    job.threads = 3;
    job.encoder.options = options;
    std::vector<PlanarPicture> limited(static_cast<size_t>(job.threads) + 1);
    job.firstPullIn = firstPullIn;
    job.limit = [&](const PlanarPicture& picture, const VideoPictureFacts& facts, int worker) {
      if (facts.frame == 0) {
        firstFramePull = facts.pullIn;
      }
      ClampLuma(picture, limited[static_cast<size_t>(worker)], low + Pull(facts.pullIn, 0),
                high - Pull(facts.pullIn, 1));
      return &limited[static_cast<size_t>(worker)];
    };
    if (inPlace) {
      job.limitInPlace = [&](const PictureBytes& samples, const PictureBytes*,
                             const VideoPictureFacts& facts, int) {
        for (int32_t y = 0; y < samples.shape.height; ++y) {
          unsigned char* row = samples.planes[0] + static_cast<size_t>(y) * samples.rowBytes[0];
          for (int32_t x = 0; x < samples.shape.width; ++x) {
            row[x] = static_cast<unsigned char>(
                std::clamp<int>(row[x], low + Pull(facts.pullIn, 0), high - Pull(facts.pullIn, 1)));
          }
        }
      };
    }
    if (watchAgain) {
      job.decodedAgain = [&](const VideoPictureFacts& facts, const PictureBytes& picture) {
        const std::pair<int, int> extremes = LumaExtremesOf(picture);
        const std::lock_guard lock(againMutex);
        again.emplace_back(facts.frame, extremes);
      };
    }
    if (judged) {
      job.judge = [&](const VideoPictureFacts& facts, const PictureBytes& written) {
        WrittenVerdict verdict = JudgeLuma(written, low, high);
        if (facts.frame == never) {
          verdict.beyond.push_back(1.0);
        }
        return verdict;
      };
      job.remake = [&](const PlanarPicture& picture, const VideoPictureFacts&,
                       const std::vector<double>& pull, int attempt, int worker) {
        EXPECT_EQ(worker, job.threads);
        EXPECT_GE(attempt, 1);
        ClampLuma(picture, limited.back(), low + Pull(pull, 0), high - Pull(pull, 1));
        return &limited.back();
      };
      job.retried = [&](const RetriedPicture& picture) { retried.push_back(picture); };
    }
    return RunVideoFile(job);
  }
};

class VideoRetry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0 ||
        std::system("command -v ffprobe >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "ffmpeg with libx264 is not installed (Debian package ffmpeg)";
    }
    dir_ = fs::temp_directory_path() / ("videolimiter-retry-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // 50 pictures with Y' beyond its nominal range at sharp edges, and sound.
  std::string Make(const std::string& name, const std::string& coding) {
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                           "\"testsrc2=size=160x96:rate=25:duration=2,gblur=sigma=0.8,lutyuv=y=val*1.15-10\" "
                           "-f lavfi -i sine=frequency=440:duration=2 " +
                           coding + " '" + path + "'")
                              .c_str()),
              0);
    return path;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// A file the fixture makes (ffmpeg's coding of it, its ending) and the Y'
// range it is limited to, with the encoder's options to write it alike.
struct Material {
  const char* name;
  const char* coding;
  const char* ending;
  int low;
  int high;
  std::vector<std::pair<std::string, std::string>> options;
};
const Material kX264Groups{"libx264, groups of 10",
                           "-pix_fmt yuv420p -c:v libx264 -x264-params keyint=10 -c:a aac",
                           ".mp4", 16, 235, {{"x264-params", "keyint=10"}}};
const Material kProRes{"ProRes, intra-only", "-c:v prores_ks -pix_fmt yuv422p10le -c:a pcm_s16le",
                       ".mov", 64, 940, {}};

int Outside(const std::vector<std::pair<int, int>>& extremes, int low, int high) {
  return static_cast<int>(std::count_if(extremes.begin(), extremes.end(), [&](const auto& e) {
    return e.first < low || e.second > high;
  }));
}

// The written file holds the range where the encoder first put pictures
// outside it, with the stream's timing, the file's order of packets and the
// sound as they are without the judge.
TEST_F(VideoRetry, WrittenFileHoldsTheRangeWithTimesAndSoundUnchanged) {
  struct Case : Material {
    bool inPlace;
  };
  const Case cases[] = {
      {kX264Groups, false},
      {{"libx264, limited in place", kX264Groups.coding, kX264Groups.ending, kX264Groups.low,
        kX264Groups.high, kX264Groups.options},
       true},
      {kProRes, false},
  };
  for (const Case& c : cases) {
    const std::string in = Make(std::string("in") + c.ending, c.coding);
    const std::string plain = Path(std::string("plain") + c.ending);
    const std::string held = Path(std::string("held") + c.ending);
    LumaRun first{c.low, c.high};
    first.options = c.options;
    first.inPlace = c.inPlace;
    ASSERT_EQ(first.Run(in, plain), 50) << c.name;
    LumaRun judged{c.low, c.high, true};
    judged.options = c.options;
    judged.inPlace = c.inPlace;
    ASSERT_EQ(judged.Run(in, held), 50) << c.name;

    const auto before = LumaExtremes(plain);
    const auto after = LumaExtremes(held);
    ASSERT_EQ(before.size(), 50u) << c.name;
    ASSERT_EQ(after.size(), 50u) << c.name;
    EXPECT_GT(Outside(before, c.low, c.high), 0) << c.name << ": the encoder keeps the range";
    EXPECT_EQ(Outside(after, c.low, c.high), 0) << c.name;
    EXPECT_FALSE(judged.retried.empty()) << c.name;
    for (const RetriedPicture& p : judged.retried) {
      EXPECT_TRUE(p.passes) << c.name << ", frame " << p.facts.frame;
      EXPECT_GE(p.tries, 1) << c.name;
      EXPECT_LE(p.tries, kMostTries) << c.name;
    }
    EXPECT_EQ(PacketTimes(held), PacketTimes(plain)) << c.name;
    EXPECT_EQ(SoundPackets(held), SoundPackets(in)) << c.name;
    EXPECT_FALSE(SoundPackets(in).empty()) << c.name;
  }
}

// A long-GOP encoder's pictures are pulled in ahead of its first verdicts,
// since a failing one costs its whole group; an intra-only one's are not.
TEST_F(VideoRetry, OnlyLongGopPicturesArePulledInBeforeTheFirstVerdicts) {
  const struct {
    const char* coding;
    const char* ending;
    int low, high;
    std::vector<double> expected;
  } cases[] = {
      {"-pix_fmt yuv420p -c:v libx264 -c:a aac", ".mp4", 16, 235, {2.0, 2.0}},
      {"-c:v prores_ks -pix_fmt yuv422p10le -c:a pcm_s16le", ".mov", 64, 940, {}},
  };
  for (const auto& c : cases) {
    const std::string in = Make(std::string("in") + c.ending, c.coding);
    LumaRun run{c.low, c.high, true};
    run.firstPullIn = {2.0, 2.0};
    ASSERT_EQ(run.Run(in, Path(std::string("out") + c.ending)), 50) << c.coding;
    EXPECT_EQ(run.firstFramePull, c.expected) << c.coding;
  }
}

// A picture no try can bring inside is named, and only it: the file is
// still whole, with every picture in its place.
TEST_F(VideoRetry, PictureThatNeverPassesIsNamedAfterTheLastTry) {
  const std::string in = Make("in.mov", kProRes.coding);
  const std::string out = Path("out.mov");
  LumaRun run{kProRes.low, kProRes.high, true, 7};
  run.watchAgain = true;
  ASSERT_EQ(run.Run(in, out), 50);
  std::vector<int64_t> failing;
  for (const RetriedPicture& p : run.retried) {
    if (!p.passes) {
      failing.push_back(p.facts.frame);
      EXPECT_EQ(p.tries, kMostTries);
    }
  }
  EXPECT_EQ(failing, std::vector<int64_t>{7});
  const auto file = LumaExtremes(out);
  ASSERT_EQ(file.size(), 50u);
  // The try kept after the last, as the file holds it.
  ASSERT_EQ(run.again.size(), 50u);
  EXPECT_EQ(run.again[7], std::make_pair(int64_t{7}, file[7]));
}

// What decodedAgain hands on (and the report measures) is each picture as the
// written file holds it, once: with a judge the try kept of a group made
// again, not the picture first written in its place.
TEST_F(VideoRetry, DecodedAgainHasThePicturesTheFileHolds) {
  struct Case : Material {
    bool judged;
  };
  const Case cases[] = {
      {kX264Groups, true},
      {kProRes, true},
      {kX264Groups, false},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + (c.judged ? ", judged" : ", not judged");
    const std::string in = Make(std::string("in") + c.ending, c.coding);
    const std::string out = Path(std::string("out") + c.ending);
    LumaRun run{c.low, c.high, c.judged};
    run.options = c.options;
    run.watchAgain = true;
    ASSERT_EQ(run.Run(in, out), 50) << name;
    const auto file = LumaExtremes(out);
    ASSERT_EQ(file.size(), 50u) << name;
    ASSERT_EQ(run.again.size(), 50u) << name << ": each picture handed on once";
    std::vector<bool> seen(file.size(), false);
    for (const auto& [frame, extremes] : run.again) {
      ASSERT_GE(frame, 0) << name;
      ASSERT_LT(frame, 50) << name;
      EXPECT_FALSE(seen[static_cast<size_t>(frame)]) << name << ", frame " << frame;
      seen[static_cast<size_t>(frame)] = true;
      EXPECT_EQ(extremes, file[static_cast<size_t>(frame)]) << name << ", frame " << frame;
      if (c.judged) {
        EXPECT_GE(extremes.first, c.low) << name << ", frame " << frame;
        EXPECT_LE(extremes.second, c.high) << name << ", frame " << frame;
      }
    }
    if (c.judged) {
      EXPECT_FALSE(run.retried.empty()) << name << ": a group was made again";
      EXPECT_TRUE(std::is_sorted(run.again.begin(), run.again.end())) << name;
    }
  }
}

}  // namespace
}  // namespace vltool
