// The video-file pipeline on its own, without the effect: pictures handed on
// as read, written, and read back from the written stream for checking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/media/VideoJob.h"

namespace vltool {
namespace {

namespace fs = std::filesystem;

// Runs RunVideoFile on small clips that ffmpeg generates, with a limit callback that returns its
// input, so any difference in the samples comes from writing or reading back. The callbacks fill
// vectors indexed by frame number, and these are compared plane by plane once the run has
// returned. The lossless case compares what was handed to the encoder with what was read back. The
// lossy case cannot do that, so it decodes the finished file in a second run and compares the
// read-back pictures with that.
TEST(VideoPipeline, WrittenPicturesComeBackFromALosslessStreamSampleForSample) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
  }
  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path dir =
      fs::temp_directory_path() / ("videolimiter-pipeline-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string in = (dir / "in.mkv").string();
  // 0.32 s at 25 pictures a second gives the 8 pictures expected below.
  ASSERT_EQ(
      std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                   "testsrc2=size=64x48:rate=25:duration=0.32 -c:v ffv1 -pix_fmt yuv422p10le '" +
                   in + "'")
                      .c_str()),
      0);
  VideoFileJob job;
  job.input = in;
  job.outputName = (dir / "out.mkv").string();
  job.writePath = job.outputName;
  job.threads = 3;
  job.limit = [](const PlanarPicture& picture, const VideoPictureFacts&, int) { return &picture; };
  std::vector<PlanarPicture> written;
  std::vector<PlanarPicture> again;
  job.written = [&](const VideoPictureFacts& facts, const PlanarPicture& picture) {
    // Holds the callback to display order from 0: the nth call must carry frame n, and the vector
    // is filled without a lock.
    EXPECT_EQ(facts.frame, static_cast<int64_t>(written.size()));
    written.push_back(picture);
  };
  std::mutex againMutex;
  job.decodedAgain = [&](const VideoPictureFacts& facts, const PictureBytes& picture) {
    const std::lock_guard lock(againMutex);
    // Pictures may arrive from several threads and in any order, so each goes to its own slot. If
    // frame 5 came first, the vector would grow to 6 with slots 0 to 4 empty until theirs arrive.
    if (again.size() <= static_cast<size_t>(facts.frame)) again.resize(facts.frame + 1);
    again[static_cast<size_t>(facts.frame)] = PictureOf(picture);
  };
  EXPECT_EQ(RunVideoFile(job), 8);
  // The sizes are asserted, not just expected, because the loop below indexes both vectors.
  ASSERT_EQ(written.size(), 8u);
  ASSERT_EQ(again.size(), 8u);
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(again[i].bitDepth, 10);
    // 4:2:2 halves the chroma width only, hence a shift of 1 across and 0 down.
    EXPECT_EQ(again[i].chromaShiftX, 1);
    EXPECT_EQ(again[i].chromaShiftY, 0);
    EXPECT_EQ(again[i].planes, written[i].planes) << "frame " << i;
  }
  fs::remove_all(dir);
}

// A lossy stream read back: libx264 hands back its own reconstruction of each
// picture, which must be what a decoder of the written file gives, in
// display order despite the coding order of B-frames, whatever the chroma,
// depth, field coding or the user's own x264 settings (among them a file of
// their own for the reconstruction, when the stream is decoded again).
TEST(VideoPipeline, PicturesWrittenByALossyEncoderComeBackAsTheFileDecodes) {
  // The pipeline's exit status is grep's, so a missing ffmpeg and one built without libx264 both
  // skip the test.
  if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") != 0) {
    GTEST_SKIP() << "ffmpeg with libx264 is not installed (Debian package ffmpeg)";
  }
  const fs::path dir =
      fs::temp_directory_path() / ("videolimiter-lossy-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* name;
    const char* format;
    const char* made;  // more ffmpeg options for the input
    std::vector<std::pair<std::string, std::string>> options;
  };
  const std::string ownFile = (dir / "own.yuv").string();
  const Case cases[] = {
      {"420", "yuv420p", "", {}},
      {"422 10-bit", "yuv422p10le", "", {}},
      {"444", "yuv444p", "", {}},
      {"420 fields", "yuv420p", "-flags +ildct+ilme -field_order tt", {}},
      {"420 short GOPs, many B-frames", "yuv420p", "", {{"x264-params", "keyint=7:bframes=4"}}},
      {"420 the user's own reconstruction file",
       "yuv420p",
       "",
       {{"x264-params", "dump-yuv=" + ownFile}}},
  };
  for (const Case& c : cases) {
    const std::string in = (dir / "in.mp4").string();
    const std::string out = (dir / "out.mp4").string();
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                           "\"testsrc2=size=96x64:rate=25:duration=0.8,hue=s=1.8\" -pix_fmt " +
                           std::string(c.format) + " " + c.made + " -c:v libx264 '" + in + "'")
                              .c_str()),
              0)
        << c.name;
    VideoFileJob job;
    job.input = in;
    job.encoder.options = c.options;
    job.outputName = out;
    job.writePath = out;
    job.threads = 2;
    // Returning the decoded picture itself leaves the encoder as the only source of loss.
    job.limit = [](const PlanarPicture& picture, const VideoPictureFacts&, int) {
      return &picture;
    };
    std::mutex againMutex;
    // Declared inside the loop so that no picture of an earlier case can stand in for one missing
    // here.
    std::vector<PlanarPicture> again;
    job.decodedAgain = [&](const VideoPictureFacts& facts, const PictureBytes& picture) {
      const std::lock_guard lock(againMutex);
      if (again.size() <= static_cast<size_t>(facts.frame)) again.resize(facts.frame + 1);
      again[static_cast<size_t>(facts.frame)] = PictureOf(picture);
    };
    // 0.8 s at 25 pictures a second.
    EXPECT_EQ(RunVideoFile(job), 20) << c.name;
    // The written file, decoded.
    VideoFileJob reread;
    reread.input = out;
    std::vector<PlanarPicture> decoded;
    // With no output named, this run serves only to decode: the callback copies each picture,
    // since it outlives the call, and returns null as there is nothing to write.
    reread.limit = [&](const PlanarPicture& picture, const VideoPictureFacts& facts, int) {
      const std::lock_guard lock(againMutex);
      if (decoded.size() <= static_cast<size_t>(facts.frame)) decoded.resize(facts.frame + 1);
      decoded[static_cast<size_t>(facts.frame)] = picture;
      return nullptr;
    };
    EXPECT_EQ(RunVideoFile(reread), 20) << c.name;
    ASSERT_EQ(again.size(), 20u) << c.name;
    ASSERT_EQ(decoded.size(), 20u) << c.name;
    for (size_t i = 0; i < decoded.size(); ++i) {
      EXPECT_EQ(again[i].bitDepth, decoded[i].bitDepth) << c.name;
      EXPECT_EQ(again[i].chromaShiftX, decoded[i].chromaShiftX) << c.name;
      EXPECT_EQ(again[i].chromaShiftY, decoded[i].chromaShiftY) << c.name;
      // Exact equality, even for a lossy codec, since both sides should be the same
      // reconstruction. A frame never handed on would leave an empty slot and fail here, even
      // where the sizes agree.
      EXPECT_EQ(again[i].planes, decoded[i].planes) << c.name << ", frame " << i;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vltool
