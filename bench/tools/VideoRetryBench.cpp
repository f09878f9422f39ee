// What judging the written pictures costs a transcode: a video file re-encoded
// with the program's encoder choice, Y' clamped to its nominal range as a
// stand-in for the effect, and with --judged each written picture judged on
// that range as a decoder reads it back, a group that fails made again with
// the range pulled in and encoded again. Timed as a whole process beside
// ffmpeg's own transcode of the same file.
//
//   video_retry_bench IN OUT [--judged]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tools/media/VideoJob.h"

namespace {

using vltool::PictureBytes;
using vltool::PlanarPicture;

void ClampLuma(const PlanarPicture& in, PlanarPicture& out, int low, int high) {
  out = in;
  for (uint16_t& y : out.planes[0]) {
    y = static_cast<uint16_t>(std::clamp<int>(y, low, high));
  }
}

vltool::WrittenVerdict JudgeLuma(const PictureBytes& written, int low, int high) {
  int lowest = 1 << 16;
  int highest = -1;
  for (int32_t y = 0; y < written.shape.height; ++y) {
    const unsigned char* row = written.planes[0] + static_cast<size_t>(y) * written.rowBytes[0];
    for (int32_t x = 0; x < written.shape.width; ++x) {
      const int v = written.sampleBytes == 1 ? row[x] : reinterpret_cast<const uint16_t*>(row)[x];
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  return {{static_cast<double>(low - lowest), static_cast<double>(highest - high)},
          static_cast<double>(1 << (written.shape.bitDepth - 8))};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: video_retry_bench IN OUT [--judged]\n");
    return 2;
  }
  const bool judged = argc > 3 && std::string(argv[3]) == "--judged";
  vltool::VideoFileJob job;
  job.input = argv[1];
  job.outputName = argv[2];
  job.writePath = argv[2];
  job.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<PlanarPicture> limited(static_cast<size_t>(job.threads) + 1);
  const auto range = [](const PlanarPicture& p) {
    const int shift = p.bitDepth - 8;
    return std::pair<int, int>{16 << shift, 235 << shift};
  };
  const auto pullOf = [](const std::vector<double>& pull, size_t w) {
    return w < pull.size() ? static_cast<int>(pull[w] + 0.999) : 0;
  };
  job.limit = [&](const PlanarPicture& picture, const vltool::VideoPictureFacts& facts,
                  int worker) {
    const auto [low, high] = range(picture);
    ClampLuma(picture, limited[static_cast<size_t>(worker)], low + pullOf(facts.pullIn, 0),
              high - pullOf(facts.pullIn, 1));
    return &limited[static_cast<size_t>(worker)];
  };
  int64_t made = 0;
  int64_t tries = 0;
  int64_t failing = 0;
  if (judged) {
    job.judge = [&](const vltool::VideoPictureFacts&, const PictureBytes& written) {
      const int shift = written.shape.bitDepth - 8;
      return JudgeLuma(written, 16 << shift, 235 << shift);
    };
    job.remake = [&](const PlanarPicture& picture, const vltool::VideoPictureFacts&,
                     const std::vector<double>& pull, int, int worker) {
      const auto [low, high] = range(picture);
      ClampLuma(picture, limited[static_cast<size_t>(worker)], low + pullOf(pull, 0),
                high - pullOf(pull, 1));
      return &limited[static_cast<size_t>(worker)];
    };
    job.retried = [&](const vltool::RetriedPicture& p) {
      if (std::getenv("VL_RETRY_BENCH_FRAMES") != nullptr) {
        std::fprintf(stderr, "frame %lld: %d tries, %s\n", static_cast<long long>(p.facts.frame),
                     p.tries, p.passes ? "passes" : "fails");
      }
      ++made;
      tries += p.tries;
      failing += p.passes ? 0 : 1;
    };
  }
  try {
    const int64_t frames = vltool::RunVideoFile(job);
    std::fprintf(stderr, "%lld frames, %lld made again (%lld tries in all), %lld still failing\n",
                 static_cast<long long>(frames), static_cast<long long>(made),
                 static_cast<long long>(tries), static_cast<long long>(failing));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "video_retry_bench: %s\n", e.what());
    return 1;
  }
  return failing > 0 ? 3 : 0;
}
