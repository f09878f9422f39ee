// The video-file pipeline on its own, without the effect: pictures handed on
// as read, written, and read back from the written stream for checking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tools/cli/RunVideoFile.h"

namespace vltool {
namespace {

namespace fs = std::filesystem;

TEST(VideoPipeline, WrittenPicturesComeBackFromALosslessStreamSampleForSample) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed (Debian package ffmpeg)";
  }
  const fs::path dir = fs::temp_directory_path() / ("videolimiter-pipeline-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string in = (dir / "in.mkv").string();
  ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
                         "testsrc2=size=64x48:rate=25:duration=0.32 -c:v ffv1 -pix_fmt yuv422p10le '" +
                         in + "'")
                            .c_str()),
            0);
  ToolOptions options;
  options.input = in;
  options.progress = ProgressStyle::kNever;
  VideoFileJob job;
  job.options = &options;
  job.outputName = (dir / "out.mkv").string();
  job.writePath = job.outputName;
  job.threads = 3;
  job.limit = [](const PlanarPicture& picture, const VideoPictureFacts&, int) { return &picture; };
  std::vector<PlanarPicture> written;
  std::vector<PlanarPicture> again;
  job.written = [&](const VideoPictureFacts& facts, const PlanarPicture& picture) {
    EXPECT_EQ(facts.frame, static_cast<int64_t>(written.size()));
    written.push_back(picture);
  };
  std::mutex againMutex;
  job.decodedAgain = [&](const VideoPictureFacts& facts, const PictureBytes& picture) {
    const std::lock_guard lock(againMutex);
    if (again.size() <= static_cast<size_t>(facts.frame)) again.resize(facts.frame + 1);
    again[static_cast<size_t>(facts.frame)] = PictureOf(picture);
  };
  EXPECT_EQ(RunVideoFile(job), 8);
  ASSERT_EQ(written.size(), 8u);
  ASSERT_EQ(again.size(), 8u);
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(again[i].bitDepth, 10);
    EXPECT_EQ(again[i].chromaShiftX, 1);
    EXPECT_EQ(again[i].chromaShiftY, 0);
    EXPECT_EQ(again[i].planes, written[i].planes) << "frame " << i;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vltool
