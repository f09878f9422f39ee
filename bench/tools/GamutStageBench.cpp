// The gamut stage on 1920 x 1080 pictures as a stream hands them over
// (10-bit 4:2:2 in two bytes a sample, 8-bit 4:2:0 in one), legal,
// saturated and noise (MakePicture), against R 103 (Y' and R'G'B' within
// -5..105 %) on the program's instruction set; `memcpy_ratio` is the
// stage's time over a memcpy of the same picture's planes timed in the
// same run. A picture the stage changes is copied back between runs,
// outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/gamut/GamutStage.h"

namespace vltool {
namespace {

struct BenchPicture {
  PictureShape shape;
  int sampleBytes;
  std::array<std::vector<unsigned char>, 3> planes;

  PictureBytes Bytes() {
    PictureBytes b;
    b.shape = shape;
    b.sampleBytes = sampleBytes;
    for (int p = 0; p < 3; ++p) {
      b.planes[static_cast<size_t>(p)] = planes[static_cast<size_t>(p)].data();
      b.rowBytes[static_cast<size_t>(p)] =
          static_cast<size_t>(shape.planeWidth(p)) * static_cast<size_t>(sampleBytes);
    }
    return b;
  }
  size_t bytes() const { return planes[0].size() + planes[1].size() + planes[2].size(); }
};

enum class Content { kLegal, kSaturated, kNoise };

// kLegal: footage as a grade leaves it, luma within the middle three
// quarters and chroma within a sixth of its range of neutral. kSaturated:
// every hue across the picture, chroma from 60 % to 160 % of the range's
// edge down it, luma 30..80 %: smooth, most of it outside R'G'B'. kNoise:
// samples at random over the legal code ranges, a code at either end of the
// whole range now and then: the worst case, no two neighbours alike.
BenchPicture MakePicture(int depth, int shiftY, Content content) {
  BenchPicture p;
  p.shape.width = 1920;
  p.shape.height = 1080;
  p.shape.bitDepth = depth;
  p.shape.chromaShiftX = 1;
  p.shape.chromaShiftY = shiftY;
  p.sampleBytes = depth > 8 ? 2 : 1;
  std::mt19937 random(3);
  const int unit = 1 << (depth - 8);
  const int top = (1 << depth) - 1;
  for (int plane = 0; plane < 3; ++plane) {
    std::uniform_int_distribution<int> inRange(16 * unit, (plane == 0 ? 235 : 240) * unit);
    std::uniform_int_distribution<int> middle(44 * unit, 207 * unit);
    std::uniform_int_distribution<int> nearNeutral(110 * unit, 146 * unit);
    std::vector<unsigned char>& bytes = p.planes[static_cast<size_t>(plane)];
    const int32_t width = p.shape.planeWidth(plane);
    const int32_t height = p.shape.planeHeight(plane);
    bytes.resize(p.shape.planeSamples(plane) * static_cast<size_t>(p.sampleBytes));
    for (size_t i = 0; i < p.shape.planeSamples(plane); ++i) {
      const double across = static_cast<double>(i % static_cast<size_t>(width)) / width;
      const double down = static_cast<double>(i / static_cast<size_t>(width)) / height;
      int code = 0;
      switch (content) {
        case Content::kLegal:
          code = plane == 0 ? middle(random) : nearNeutral(random);
          break;
        case Content::kSaturated: {
          const double hue = 6.283185307179586 * across;
          const double chroma = 112.0 * (0.6 + down);
          const double value = plane == 0   ? 16.0 + 219.0 * (0.3 + 0.5 * across)
                               : plane == 1 ? 128.0 + chroma * std::cos(hue)
                                            : 128.0 + chroma * std::sin(hue);
          code = std::clamp(static_cast<int>(std::lround(value * unit)), 0, top);
          break;
        }
        case Content::kNoise: {
          const int pick = static_cast<int>(random() % 100);
          code = pick == 0 ? 0 : pick == 1 ? top : inRange(random);
          break;
        }
      }
      if (p.sampleBytes == 1) {
        bytes[i] = static_cast<unsigned char>(code);
      } else {
        const auto sample = static_cast<uint16_t>(code);
        std::memcpy(&bytes[2 * i], &sample, 2);
      }
    }
  }
  return p;
}

// The best of several timings of a memcpy of the picture's planes, in seconds.
double MemcpySeconds(const BenchPicture& p) {
  std::vector<unsigned char> to(p.bytes());
  double best = 1.0;
  for (int round = 0; round < 20; ++round) {
    const auto start = std::chrono::steady_clock::now();
    constexpr int kCopies = 20;
    for (int i = 0; i < kCopies; ++i) {
      size_t at = 0;
      for (const std::vector<unsigned char>& plane : p.planes) {
        std::memcpy(to.data() + at, plane.data(), plane.size());
        at += plane.size();
      }
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / kCopies);
  }
  return best;
}

void BM_Gamut(benchmark::State& state, int depth, int shiftY, Content content) {
  const BenchPicture original = MakePicture(depth, shiftY, content);
  const bool changes = content != Content::kLegal;
  BenchPicture picture = original;
  const PictureBytes bytes = picture.Bytes();
  GamutLimits limits;
  limits.luma = {-5.0f, 105.0f};
  limits.rgb = Window{-5.0f, 105.0f};
  limits.matrix = YCbCrMatrix::kRec709;
  GamutScratch scratch;
  GamutOutcome outcome;
  std::chrono::duration<double> staged{0.0};
  for (auto _ : state) {
    if (changes) {
      state.PauseTiming();
      picture.planes = original.planes;
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    outcome = LimitGamut(bytes, limits, scratch);
    benchmark::DoNotOptimize(outcome);
    benchmark::ClobberMemory();
    staged += std::chrono::steady_clock::now() - start;
  }
  const double memcpySeconds = MemcpySeconds(original);
  state.counters["changed_pct"] =
      100.0 * static_cast<double>(outcome.pixelsChanged) / static_cast<double>(outcome.pixels);
  state.counters["memcpy_ms"] = 1e3 * memcpySeconds;
  state.counters["memcpy_ratio"] =
      staged.count() / static_cast<double>(state.iterations()) / memcpySeconds;
}

void RegisterAll() {
  struct Kind {
    const char* name;
    int depth, shiftY;
  };
  for (const Kind& kind : {Kind{"422p10", 10, 0}, Kind{"420p8", 8, 1}}) {
    for (const auto& [content, name] :
         {std::pair{Content::kLegal, "legal"}, std::pair{Content::kSaturated, "saturated"},
          std::pair{Content::kNoise, "noise"}}) {
      benchmark::RegisterBenchmark((std::string("gamut_r103/") + kind.name + "/" + name).c_str(),
                                   BM_Gamut, kind.depth, kind.shiftY, content)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace
}  // namespace vltool

int main(int argc, char** argv) {
  vltool::RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
