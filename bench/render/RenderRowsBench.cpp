// The row pipeline on a 1920 x 1080 frame with the effect's default settings,
// next to a memcpy of the same frame: report each render as a ratio to the
// memcpy of its format measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "host/HostImageConverter.h"
#include "render/RenderPixelFormats.h"
#include "render/VideoLimiterFilterRenderer.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

LimiterSettings DefaultSettings() {
  return LimiterSettings{
      0.0f,           100.0f,         -30.0f,          130.0f,         -30.0f, 130.0f,
      64.0f / 255.0f, 10.0f / 255.0f, 192.0f / 255.0f, 10.0f / 255.0f, 4,      5};
}

// A frame of `code` whose pixels spread over and beyond the legal range, so
// every branch of the limiter takes its share.
std::vector<unsigned char> MakeFrame(uint32_t code) {
  std::mt19937 engine(1080);
  std::uniform_real_distribution<float> luma(-0.1f, 1.15f);
  std::uniform_real_distribution<float> chroma(-0.55f, 0.55f);
  std::vector<WorkingPixel> row(kWidth);
  HostPixelFormatRecord storage{};
  const int32_t format =
      HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(code, &storage));
  const size_t rowBytes = static_cast<size_t>(kWidth) * RenderPixelBytes(code);
  std::vector<unsigned char> frame(rowBytes * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (WorkingPixel& p : row) p = {chroma(engine), chroma(engine), luma(engine), 1.0f};
    ConvertImage(row.data(), 0, kConverterFloatVUYA, frame.data() + rowBytes * y, 0, format, kWidth,
                 1, 4);
  }
  return frame;
}

// `limit` false runs the pipeline with an axis the limiter passes through,
// which leaves only the conversions and the row walk to measure.
void BM_RenderRows(benchmark::State& state, uint32_t code, bool limit) {
  const std::vector<unsigned char> src = MakeFrame(code);
  std::vector<unsigned char> dst(src.size());
  const int32_t rowBytes = kWidth * RenderPixelBytes(code);
  LimiterSettings settings = DefaultSettings();
  if (!limit) {
    settings.reductionAxis = 0;
  }
  const VideoLimiterFilterRenderer renderer;
  for (auto _ : state) {
    renderer.RenderRows(src.data(), rowBytes, code, dst.data(), rowBytes, code, kWidth, kHeight,
                        &settings);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(src.size()));
}

void BM_Memcpy(benchmark::State& state, uint32_t code) {
  const std::vector<unsigned char> src = MakeFrame(code);
  std::vector<unsigned char> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(src.size()));
}

BENCHMARK_CAPTURE(BM_Memcpy, VUya, static_cast<uint32_t>(kPixelFormatVuya32f))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, VUya, static_cast<uint32_t>(kPixelFormatVuya32f), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, VUya_passthrough, static_cast<uint32_t>(kPixelFormatVuya32f),
                  false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, bgra, static_cast<uint32_t>(kPixelFormatBgra8))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, bgra, static_cast<uint32_t>(kPixelFormatBgra8), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderRows, bgra_passthrough, static_cast<uint32_t>(kPixelFormatBgra8), false)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
