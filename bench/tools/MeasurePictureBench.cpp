// The quality control's measure of one 1920 x 1080 Y'CbCr picture, next to a
// memcpy of its planes: the way MeasurePicture takes planes (a vector of
// pixels at a time, on the widest instruction set the processor has) and the
// tests' row by row reference (tests/tools/MeasureByRows.h, the way any other
// picture is measured), each as a ratio to the memcpy of the
// same picture in the same run. Two pictures: samples at random over the
// legal range, one in a hundred at either end of its whole range; and a
// legal one (".../legal"). At 8 bits also the samples a byte each where a
// buffer holds them, as a Y4M stream's frames are measured
// ("measure_bytes/...").
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/tools/MeasureByRows.h"
#include "tools/measure/PictureLegality.h"

namespace vltool {
namespace {

// `legal`: footage as a grade leaves it, luma within the middle three
// quarters of its range and chroma within a sixth of its range of neutral,
// every pixel inside everything; otherwise random samples over the legal ranges with a
// code at either end of the range now and then (much of it outside R'G'B').
PlanarPicture MakePicture(int depth, bool legal = false) {
  PlanarPicture p;
  p.width = 1920;
  p.height = 1080;
  p.bitDepth = depth;
  p.chromaShiftX = 1;
  p.chromaShiftY = 1;
  p.Allocate();
  std::mt19937 random(3);
  const int unit = 1 << (depth - 8);
  for (int plane = 0; plane < 3; ++plane) {
    std::uniform_int_distribution<int> inRange(16 * unit, (plane == 0 ? 235 : 240) * unit);
    std::uniform_int_distribution<int> middle(44 * unit, 207 * unit);
    std::uniform_int_distribution<int> nearNeutral(110 * unit, 146 * unit);
    for (uint16_t& s : p.planes[static_cast<size_t>(plane)]) {
      if (legal) {
        s = static_cast<uint16_t>(plane == 0 ? middle(random) : nearNeutral(random));
        continue;
      }
      const int pick = static_cast<int>(random() % 100);
      s = static_cast<uint16_t>(pick == 0 ? 0 : pick == 1 ? (1 << depth) - 1 : inRange(random));
    }
  }
  return p;
}

void BM_Memcpy(benchmark::State& state, int depth) {
  const PlanarPicture p = MakePicture(depth);
  size_t bytes = 0;
  for (const std::vector<uint16_t>& plane : p.planes) {
    bytes += plane.size() * (depth > 8 ? 2 : 1);
  }
  std::vector<unsigned char> from(bytes, 1);
  std::vector<unsigned char> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// MeasurePicture on the program's instruction set.
PictureFigures MeasurePlanes(const PictureSamples& samples, const QualitySettings& settings) {
  return MeasurePicture(samples, settings);
}

template <PictureFigures (*kMeasure)(const PictureSamples&, const QualitySettings&)>
void BM_Measure(benchmark::State& state, int depth, bool legal) {
  const PlanarPicture p = MakePicture(depth, legal);
  const PictureSamples samples(p, YCbCrMatrix::kRec709);
  const QualitySettings settings;
  for (auto _ : state) {
    PictureFigures f = kMeasure(samples, settings);
    benchmark::DoNotOptimize(f);
  }
}

// The 8-bit picture's samples a byte each, rows as long as the picture's.
void BM_MeasureBytes(benchmark::State& state, bool legal) {
  const PlanarPicture p = MakePicture(8, legal);
  std::array<std::vector<unsigned char>, 3> planes;
  PictureBytes bytes;
  bytes.shape = p;
  bytes.sampleBytes = 1;
  for (size_t plane = 0; plane < planes.size(); ++plane) {
    planes[plane].assign(p.planes[plane].begin(), p.planes[plane].end());
    bytes.planes[plane] = planes[plane].data();
    bytes.rowBytes[plane] = static_cast<size_t>(p.planeWidth(static_cast<int>(plane)));
  }
  const PictureSamples samples(bytes, YCbCrMatrix::kRec709);
  const QualitySettings settings;
  for (auto _ : state) {
    PictureFigures f = MeasurePicture(samples, settings);
    benchmark::DoNotOptimize(f);
  }
}

void RegisterAll() {
  for (int depth : {8, 10}) {
    const std::string name = "420p" + std::to_string(depth);
    benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), BM_Memcpy, depth)
        ->Unit(benchmark::kMillisecond);
    for (bool legal : {false, true}) {
      const std::string kind = legal ? "/legal" : "";
      benchmark::RegisterBenchmark(("measure_planes/" + name + kind).c_str(),
                                   BM_Measure<MeasurePlanes>, depth, legal)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("measure_by_rows/" + name + kind).c_str(),
                                   BM_Measure<MeasurePictureByRows>, depth, legal)
          ->Unit(benchmark::kMillisecond);
      if (depth == 8) {
        benchmark::RegisterBenchmark(("measure_bytes/" + name + kind).c_str(), BM_MeasureBytes,
                                     legal)
            ->Unit(benchmark::kMillisecond);
      }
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
