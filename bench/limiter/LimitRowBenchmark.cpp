// The row kernel over a 1920 x 1080 working frame, against memcpy of the same frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "isa/ChosenInstructionSet.h"
#include "limiter/LimitRowKernels.h"
#include "render/LimiterSettingsFromParameters.h"

namespace {

// Times LimitRowOn over a full frame of float pixels, one call per row, with a plain memcpy of a
// same-sized frame as the yardstick. Input frames are synthetic, built together on the first
// request and then shared read-only by the cases, so their construction falls outside the timed
// loops. Both benchmarks report through one helper, which keeps their time per pixel and byte
// rates directly comparable.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// Frames are named by the percentage of their pixels that leave the default
// signal window (above or below, at every hue); the others have moderate luma
// and chroma and lie inside every default window.
std::vector<WorkingPixel> MakeFrame(int64_t percentOutside) {
  // Seeding with the percentage gives each frame its own sequence, repeated on every run of the
  // same build.
  std::mt19937 engine(static_cast<uint32_t>(percentOutside));
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float outsideFraction = static_cast<float>(percentOutside) / 100.0f;
  std::vector<WorkingPixel> frame(kPixels);
  for (WorkingPixel& p : frame) {
    const float angle = unit(engine) * 6.2831855f;
    // Draws come from [0, 1), so at 100 percent the fraction is 1.0 and the pixels go to the else
    // branch.
    if (unit(engine) >= outsideFraction) {
      const float c = 0.2f * unit(engine);
      p = {c * std::sin(angle), c * std::cos(angle), 0.1f + 0.8f * unit(engine), 1.0f};
    } else {
      // Chroma of 0.45 to 0.55 is paired with luma of 0.95 to 1.05 or 0 to 0.1, so the excursion
      // goes past one end.
      const bool high = unit(engine) < 0.5f;
      const float c = 0.45f + 0.1f * unit(engine);
      p = {c * std::sin(angle), c * std::cos(angle),
           high ? 0.95f + 0.1f * unit(engine) : 0.1f * unit(engine), 1.0f};
    }
  }
  return frame;
}

constexpr int64_t kPercentsOutside[] = {1, 5, 100};

const std::vector<WorkingPixel>& Frame(int64_t percentOutside) {
  // Entries must stay in the order of kPercentsOutside, since the lookup below returns the frame
  // at the matching index.
  static const std::vector<WorkingPixel> frames[] = {MakeFrame(kPercentsOutside[0]),
                                                     MakeFrame(kPercentsOutside[1]),
                                                     MakeFrame(kPercentsOutside[2])};
  for (size_t i = 0; i < std::size(kPercentsOutside); ++i) {
    if (kPercentsOutside[i] == percentOutside) {
      return frames[i];
    }
  }
  // A percentage not in the list silently gets the 1 percent frame.
  return frames[0];
}

void SetNanosecondsPerPixel(benchmark::State& state) {
  // The inverted rate is in seconds: a 2 ms iteration gives 0.002 / 2073600, about 0.96e-9 per
  // pixel.
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(kPixels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kPixels * sizeof(WorkingPixel)));
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<WorkingPixel>& in = Frame(1);
  std::vector<WorkingPixel> out(kPixels);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kPixels * sizeof(WorkingPixel));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetNanosecondsPerPixel(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Arguments: reduction axis, reduction method, percentage of pixels outside.
void BM_LimitRow(benchmark::State& state) {
  LimiterSettings settings = DefaultLimiterSettings();
  settings.reductionAxis = static_cast<ReductionAxis>(state.range(0));
  settings.reductionMethod = static_cast<ReductionMethod>(state.range(1));
  const std::vector<WorkingPixel>& in = Frame(state.range(2));
  std::vector<WorkingPixel> out(kPixels);
  const InstructionSet set = ChosenInstructionSet();  // once, not per row, as the renderer does
  for (auto _ : state) {
    for (int32_t row = 0; row < kHeight; ++row) {
      // Counted in pixels, not bytes, because it is added to WorkingPixel pointers.
      const size_t offset = static_cast<size_t>(row) * kWidth;
      LimitRowOn(set, in.data() + offset, out.data() + offset, kWidth, settings);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetNanosecondsPerPixel(state);
}
// Runs 4 x 2 x 3 = 24 cases; a new percentage here also needs its frame in Frame.
BENCHMARK(BM_LimitRow)
    ->ArgNames({"axis", "method", "percent_outside"})
    ->ArgsProduct({{1, 2, 3, 4}, {5, 1}, {1, 5, 100}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
