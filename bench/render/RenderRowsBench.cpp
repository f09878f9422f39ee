// The row pipeline on a 1920 x 1080 frame with the effect's default settings,
// next to a memcpy of the same frame: report each render as a ratio to the
// memcpy of its format measured in the same run.
//
// Two frames per format, named in each case:
//   mostly_legal  about 1 % of the pixels leave the default signal window
//                 (above or below, at every hue), the others lie inside every
//                 default window: legal footage with a few hot colours;
//   worst_case    pixels spread at random over and beyond the legal range, so
//                 every branch of the limiter takes its share.
// `percent_outside` is measured on the frame as stored in its format.
// `passthrough` runs the pipeline with an axis the limiter passes through,
// which leaves only the conversions and the row walk to measure.
// Every frame starts on a page, as a host's frame buffers do: where its
// output lies against its input in their pages changes how fast a large
// frame can be written, so it is the same in every case and every run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "host/HostImageConverter.h"
#include "isa/InstructionSet.h"
#include "limiter/LimiterSettings.h"
#include "limiter/SignalMeasures.h"
#include "render/LimiterSettingsFromParameters.h"
#include "render/RenderPixelFormats.h"
#include "render/VideoLimiterFilterRenderer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

enum class FrameKind { kMostlyLegal, kWorstCase };

// Frame bytes starting on a page.
template <class T>
struct PageAligned {
  using value_type = T;
  static constexpr std::align_val_t kPage{4096};
  PageAligned() = default;
  template <class U>
  explicit PageAligned(const PageAligned<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kPage)); }
  void deallocate(T* p, size_t) noexcept { ::operator delete(p, kPage); }
  bool operator==(const PageAligned&) const = default;
};
using FrameBytes = std::vector<unsigned char, PageAligned<unsigned char>>;

int32_t FormatNumber(uint32_t code) {
  HostPixelFormatRecord storage{};
  return HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(code, &storage));
}

// Outside the default signal window (and so outside the others too), or
// inside every default window.
bool OutsideSignalWindow(const WorkingPixel& p) {
  const LimiterSettings s = DefaultLimiterSettings();
  const SignalMeasures m = MeasureSignal(p.y, p.u, p.v);
  return m.lumaPercent + m.chromaAmplitude > s.signalMax ||
         m.lumaPercent - m.chromaAmplitude < s.signalMin;
}

bool InsideEveryWindow(const WorkingPixel& p) {
  const LimiterSettings s = DefaultLimiterSettings();
  const SignalMeasures m = MeasureSignal(p.y, p.u, p.v);
  const float high = m.lumaPercent + m.chromaAmplitude;
  const float low = m.lumaPercent - m.chromaAmplitude;
  return m.lumaPercent >= s.lumaMin && m.lumaPercent <= s.lumaMax && high <= s.chromaMax &&
         low >= s.chromaMin && high <= s.signalMax && low >= s.signalMin;
}

// A pixel of the mostly legal frame, as bench/limiter draws them: moderate
// luma and chroma, or (`outside`) strong chroma at a luma near either end.
WorkingPixel DrawPixel(bool outside, std::mt19937& engine) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float angle = unit(engine) * 6.2831855f;
  if (!outside) {
    const float c = 0.2f * unit(engine);
    return {c * std::sin(angle), c * std::cos(angle), 0.1f + 0.8f * unit(engine), 1.0f};
  }
  const bool high = unit(engine) < 0.5f;
  const float c = 0.45f + 0.1f * unit(engine);
  return {c * std::sin(angle), c * std::cos(angle),
          high ? 0.95f + 0.1f * unit(engine) : 0.1f * unit(engine), 1.0f};
}

// A frame of `code`. For the mostly legal frame every pixel is checked as the
// layout stores it (an RGB layout clamps a hot colour back into the cube, and
// often into the window) and drawn again until it is what it was meant to be.
FrameBytes MakeFrame(uint32_t code, FrameKind kind) {
  std::mt19937 engine(1080);
  std::uniform_real_distribution<float> luma(-0.1f, 1.15f);
  std::uniform_real_distribution<float> chroma(-0.55f, 0.55f);
  std::bernoulli_distribution pickOutside(0.01);
  const int32_t format = FormatNumber(code);
  const size_t rowBytes = static_cast<size_t>(kWidth) * RenderPixelBytes(code);
  FrameBytes frame(rowBytes * kHeight);
  std::vector<WorkingPixel> row(kWidth);
  std::vector<WorkingPixel> stored(kWidth);
  std::vector<bool> outside(kWidth);
  for (int32_t y = 0; y < kHeight; ++y) {
    unsigned char* out = frame.data() + rowBytes * static_cast<size_t>(y);
    if (kind == FrameKind::kWorstCase) {
      for (WorkingPixel& p : row) {
        p = {chroma(engine), chroma(engine), luma(engine), 1.0f};
      }
      ConvertImage(row.data(), 0, kConverterFloatVUYA, out, 0, format, kWidth, 1,
                   kConvertModeWithAlpha);
      continue;
    }
    for (int32_t x = 0; x < kWidth; ++x) {
      outside[x] = pickOutside(engine);
      row[x] = DrawPixel(outside[x], engine);
    }
    for (bool settled = false; !settled;) {
      ConvertImage(row.data(), 0, kConverterFloatVUYA, out, 0, format, kWidth, 1,
                   kConvertModeWithAlpha);
      ConvertImage(out, 0, format, stored.data(), 0, kConverterFloatVUYA, kWidth, 1,
                   kConvertModeWithAlpha);
      settled = true;
      for (int32_t x = 0; x < kWidth; ++x) {
        if (outside[x] ? !OutsideSignalWindow(stored[x]) : !InsideEveryWindow(stored[x])) {
          row[x] = DrawPixel(outside[x], engine);
          settled = false;
        }
      }
    }
  }
  return frame;
}

// Frames are made once and shared by the render and the memcpy of a format.
const FrameBytes& Frame(uint32_t code, FrameKind kind) {
  static std::map<std::pair<uint32_t, FrameKind>, FrameBytes> frames;
  auto found = frames.find({code, kind});
  if (found == frames.end()) {
    found = frames.emplace(std::make_pair(code, kind), MakeFrame(code, kind)).first;
  }
  return found->second;
}

double PercentOutside(uint32_t code, const FrameBytes& frame) {
  std::vector<WorkingPixel> working(static_cast<size_t>(kWidth) * kHeight);
  ConvertImage(frame.data(), 0, FormatNumber(code), working.data(), 0, kConverterFloatVUYA, kWidth,
               kHeight, kConvertModeWithAlpha);
  size_t count = 0;
  for (const WorkingPixel& p : working) {
    count += OutsideSignalWindow(p) ? 1 : 0;
  }
  return 100.0 * static_cast<double>(count) / static_cast<double>(working.size());
}

// Runs the pipeline on the instruction set `path` names (VIDEOLIMITER_ISA for
// the length of the case), or on the processor's widest when it is null.
void BM_RenderRows(benchmark::State& state, uint32_t code, FrameKind kind, bool limit,
                   const char* path = nullptr) {
  if (path != nullptr) {
    bool supported = false;
    for (InstructionSet set : kInstructionSets) {
      supported = supported || (InstructionSetName(set) == path && ProcessorSupports(set));
    }
    if (!supported) {
      state.SkipWithError("this processor lacks the instruction set");
      return;
    }
    setenv("VIDEOLIMITER_ISA", path, 1);
  }
  const FrameBytes& src = Frame(code, kind);
  FrameBytes dst(src.size());
  const int32_t rowBytes = kWidth * RenderPixelBytes(code);
  LimiterSettings settings = DefaultLimiterSettings();
  if (!limit) {
    settings.reductionAxis = static_cast<ReductionAxis>(0);  // none of the four
  }
  const VideoLimiterFilterRenderer renderer;
  for (auto _ : state) {
    renderer.RenderRows(src.data(), rowBytes, code, dst.data(), rowBytes, code, kWidth, kHeight,
                        &settings);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  if (path != nullptr) {
    unsetenv("VIDEOLIMITER_ISA");
  }
  state.counters["percent_outside"] = PercentOutside(code, src);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(src.size()));
}

void BM_Memcpy(benchmark::State& state, uint32_t code) {
  const FrameBytes& src = Frame(code, FrameKind::kMostlyLegal);
  FrameBytes dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(src.size()));
}

constexpr auto kVuya = static_cast<uint32_t>(kPixelFormatVuya32f);
constexpr auto kBgra = static_cast<uint32_t>(kPixelFormatBgra8);
constexpr auto kBgra16 = static_cast<uint32_t>(kPixelFormatBgra16);
constexpr auto kBgraFloat = static_cast<uint32_t>(kPixelFormatBgra32f);
constexpr auto kMostlyLegal = FrameKind::kMostlyLegal;
constexpr auto kWorstCase = FrameKind::kWorstCase;

// On the processor's widest instruction set.
BENCHMARK_CAPTURE(BM_Memcpy, VUya, kVuya)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, VUya_mostly_legal, kVuya, kMostlyLegal, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, VUya_worst_case, kVuya, kWorstCase, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, VUya_worst_case_passthrough, kVuya, kWorstCase, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, bgra, kBgra)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, bgra_mostly_legal, kBgra, kMostlyLegal, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, bgra_worst_case, kBgra, kWorstCase, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, bgra_worst_case_passthrough, kBgra, kWorstCase, false)
    ->Unit(benchmark::kMillisecond);

// 16-bit and float RGB.
BENCHMARK_CAPTURE(BM_Memcpy, Bgra, kBgra16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, Bgra_mostly_legal, kBgra16, kMostlyLegal, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, Bgra_worst_case, kBgra16, kWorstCase, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, BGra, kBgraFloat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, BGra_mostly_legal, kBgraFloat, kMostlyLegal, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, BGra_worst_case, kBgraFloat, kWorstCase, true)
    ->Unit(benchmark::kMillisecond);

// Each instruction set in turn (VIDEOLIMITER_ISA), the limiter's and the
// converter's kernels alike; a set the processor lacks is reported skipped.
#define VL_RENDER_CASES_ON(path)                                                               \
  BENCHMARK_CAPTURE(BM_RenderRows, VUya_mostly_legal_##path, kVuya, kMostlyLegal, true, #path) \
      ->Unit(benchmark::kMillisecond);                                                         \
  BENCHMARK_CAPTURE(BM_RenderRows, VUya_worst_case_##path, kVuya, kWorstCase, true, #path)     \
      ->Unit(benchmark::kMillisecond);                                                         \
  BENCHMARK_CAPTURE(BM_RenderRows, bgra_mostly_legal_##path, kBgra, kMostlyLegal, true, #path) \
      ->Unit(benchmark::kMillisecond);                                                         \
  BENCHMARK_CAPTURE(BM_RenderRows, bgra_worst_case_##path, kBgra, kWorstCase, true, #path)     \
      ->Unit(benchmark::kMillisecond)
VL_RENDER_CASES_ON(scalar);
VL_RENDER_CASES_ON(sse2);
VL_RENDER_CASES_ON(avx2);
VL_RENDER_CASES_ON(avx512);

}  // namespace

BENCHMARK_MAIN();
