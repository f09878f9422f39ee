// LimitPicture on a 1920 x 1080 picture through the built module, next to a
// memcpy of the picture's planes and to the module's render command alone on
// the frame LimitPicture hands it: report each as a ratio to the memcpy of the
// same picture measured in the same run. What LimitPicture adds to the render
// (the samples into the host layout and back, the shared chroma choice) is the
// difference between the last two. limit_in_place limits the samples where
// they lie, as the program does a stream's frames: no copy of the picture.
//
//   mostly_legal  modest chroma and mid luma, about 1 % of the samples at full
//                 saturation near either end of the range, spread at random
//                 (nearly every row has some);
//   one_object    the same legal picture with one saturated rectangle, a
//                 tenth of the width and of the height: footage as it comes;
//   worst_case    every sample at random over its whole range.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tools/effect/EffectSession.h"
#include "tools/planar/PlanarLimiter.h"
#include "tools/effect/ModuleLocation.h"

namespace vltool {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

struct Shape {
  const char* name;
  int depth;
  int shiftX;
  int shiftY;
  SampleFamily family = SampleFamily::kYCbCr;
};

// Each way a picture reaches the module: 8-bit, 16-bit and float frames,
// chroma shared by two, four or one pixel, and RGB.
constexpr Shape kShapes[] = {{"420p8", 8, 1, 1},
                             {"420p10", 10, 1, 1},
                             {"422p10", 10, 1, 0},
                             {"422p8", 8, 1, 0},
                             {"411p8", 8, 2, 0},
                             {"444p12", 12, 0, 0},
                             {"444p16", 16, 0, 0},
                             {"gbrp10", 10, 0, 0, SampleFamily::kRgb}};

EffectSession& Session() {
  static const std::unique_ptr<EffectSession> session =
      std::make_unique<EffectSession>(DefaultModulePath());
  return *session;
}

enum class Content { kMostlyLegal, kOneObject, kWorstCase };

PlanarPicture MakePicture(const Shape& shape, Content content) {
  PlanarPicture p;
  p.width = kWidth;
  p.height = kHeight;
  p.bitDepth = shape.depth;
  p.chromaShiftX = shape.shiftX;
  p.chromaShiftY = shape.shiftY;
  p.family = shape.family;
  p.Allocate();
  std::mt19937 random(5);
  const int unit = 1 << (shape.depth - 8);
  const int maximum = (1 << shape.depth) - 1;
  const bool rgb = shape.family == SampleFamily::kRgb;  // saturated: a component at either end
  auto draw = [&](int low, int high) {
    return static_cast<uint16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  for (int plane = 0; plane < 3; ++plane) {
    const int32_t w = p.planeWidth(plane);
    for (size_t i = 0; i < p.planes[plane].size(); ++i) {
      uint16_t& s = p.planes[plane][i];
      const auto x = static_cast<int32_t>(i % static_cast<size_t>(w));
      const auto y = static_cast<int32_t>(i / static_cast<size_t>(w));
      const bool inObject = x * 10 / w == 4 && y * 10 / p.planeHeight(plane) == 4;
      if (content == Content::kWorstCase) {
        s = draw(0, maximum);
      } else if (content == Content::kMostlyLegal ? draw(0, 99) == 0 : inObject) {
        s = plane == 0 ? draw(0, 1) * 219 * unit + 16 * unit : draw(0, 1) * maximum;
        s = rgb ? draw(0, 1) * maximum : s;
      } else {
        s = plane == 0 ? draw(40 * unit, 200 * unit) : draw(108 * unit, 148 * unit);
        s = rgb ? draw(90 * unit, 160 * unit) : s;
      }
    }
  }
  return p;
}

size_t PlaneBytes(const PlanarPicture& p) {
  size_t bytes = 0;
  for (const std::vector<uint16_t>& plane : p.planes) {
    bytes += plane.size() * (p.bitDepth > 8 ? 2 : 1);
  }
  return bytes;
}

void BM_Memcpy(benchmark::State& state, Shape shape) {
  const size_t bytes = PlaneBytes(MakePicture(shape, Content::kMostlyLegal));
  std::vector<unsigned char> from(bytes, 1);
  std::vector<unsigned char> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_LimitPicture(benchmark::State& state, Shape shape, Content content) {
  const PlanarPicture in = MakePicture(shape, content);
  PlanarPicture out;
  LimitScratch scratch;
  for (auto _ : state) {
    LimitPicture(Session(), in, out, scratch);
    benchmark::DoNotOptimize(out.planes[0].data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PlaneBytes(in)));
}

// What the program runs on a stream's frames: the samples limited where they
// lie. Each iteration starts again from the input's samples (the copy that
// restores them is not timed), so no iteration meets a picture already legal.
void BM_LimitInPlace(benchmark::State& state, Shape shape, Content content) {
  const PlanarPicture in = MakePicture(shape, content);
  PlanarPicture work = in;
  const PictureBytes samples = BytesOf(work);
  LimitScratch scratch;
  for (auto _ : state) {
    state.PauseTiming();
    for (int p = 0; p < 4; ++p) {
      std::memcpy(work.planes[p].data(), in.planes[p].data(),
                  in.planes[p].size() * sizeof(uint16_t));
    }
    state.ResumeTiming();
    LimitPictureInPlace(Session(), samples, scratch);
    benchmark::DoNotOptimize(work.planes[0].data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PlaneBytes(in)));
}

void BM_RenderOnly(benchmark::State& state, Shape shape, Content content) {
  const PlanarPicture in = MakePicture(shape, content);
  PlanarPicture out;
  LimitScratch scratch;
  scratch.bandRows = in.height;               // the whole frame in one command
  LimitPicture(Session(), in, out, scratch);  // leaves the frame it rendered in scratch
  Frame input = scratch.bandInput();
  Frame output = scratch.bandOutput();
  for (auto _ : state) {
    Session().Render(input, output);
    benchmark::DoNotOptimize(output.pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PlaneBytes(in)));
}

void RegisterAll() {
  for (const Shape& shape : kShapes) {
    const std::string name = shape.name;
    benchmark::RegisterBenchmark(("memcpy/" + name).c_str(), BM_Memcpy, shape)
        ->Unit(benchmark::kMillisecond);
    const std::pair<Content, const char*> contents[] = {{Content::kMostlyLegal, "/mostly_legal"},
                                                        {Content::kOneObject, "/one_object"},
                                                        {Content::kWorstCase, "/worst_case"}};
    for (const auto& [content, kind] : contents) {
      benchmark::RegisterBenchmark(("limit_picture/" + name + kind).c_str(), BM_LimitPicture, shape,
                                   content)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("limit_in_place/" + name + kind).c_str(), BM_LimitInPlace,
                                   shape, content)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("render_only/" + name + kind).c_str(), BM_RenderOnly, shape,
                                   content)
          ->Unit(benchmark::kMillisecond);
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
