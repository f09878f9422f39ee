// Each host layout to and from the working layout for a 1920 x 1080 frame,
// one ConvertImage call per row as the row pipeline makes them, next to a
// memcpy of a frame of the same size in the same run.
//
//   converter_bench --benchmark_min_time=0.5
//
// Compare ToWorking/<layout> and FromWorking/<layout> with MemcpyFrame/16
// (the working frame, one memcpy) and MemcpyFrameByRows/16 (the same bytes a
// row at a time, as the conversions walk them).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/HostImageConverter.h"
#include "convert/PixelFormatTraits.h"

namespace {

using vl::converter::kPixelFormats;
using vl::converter::PixelFormatTraits;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

std::string CodeText(uint32_t code) {
  return {static_cast<char>(code & 0xff), static_cast<char>((code >> 8) & 0xff),
          static_cast<char>((code >> 16) & 0xff), static_cast<char>(code >> 24)};
}

// A frame of the layout, filled with random codes (random floats in range
// for float layouts), so no branch of the conversion is always taken.
std::vector<unsigned char> MakeFrame(const PixelFormatTraits& f) {
  std::vector<unsigned char> frame(kPixels * f.bytesPerPixel);
  std::mt19937 random(7);
  if (f.sample == vl::converter::SampleType::kFloat32) {
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
      float v = value(random);
      // Chroma of the Y'CbCr float layouts around 0.
      if (f.order == vl::converter::ComponentOrder::kVuya && (i / 4) % 4 < 2) {
        v -= 0.5f;
      }
      std::memcpy(&frame[i], &v, 4);
    }
  } else {
    for (unsigned char& b : frame) {
      b = static_cast<unsigned char>(random());
    }
  }
  return frame;
}

void ConvertFrameByRows(const unsigned char* src, uint32_t srcBytes, int32_t srcFormat,
                        unsigned char* dst, uint32_t dstBytes, int32_t dstFormat) {
  for (int32_t row = 0; row < kHeight; ++row) {
    ConvertImage(src + std::size_t{srcBytes} * kWidth * row, 0, srcFormat,
                 dst + std::size_t{dstBytes} * kWidth * row, 0, dstFormat, kWidth, 1,
                 kConvertModeWithAlpha);
  }
}

void ToWorking(benchmark::State& state) {
  const PixelFormatTraits& f = kPixelFormats[static_cast<std::size_t>(state.range(0))];
  const std::vector<unsigned char> src = MakeFrame(f);
  std::vector<unsigned char> dst(kPixels * 16);
  for (auto _ : state) {
    ConvertFrameByRows(src.data(), f.bytesPerPixel, f.converterFormat, dst.data(), 16,
                       kConverterFloatVUYA);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(CodeText(f.code));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void FromWorking(benchmark::State& state) {
  const PixelFormatTraits& f = kPixelFormats[static_cast<std::size_t>(state.range(0))];
  const std::vector<unsigned char> host = MakeFrame(f);
  std::vector<unsigned char> src(kPixels * 16);
  ConvertFrameByRows(host.data(), f.bytesPerPixel, f.converterFormat, src.data(), 16,
                     kConverterFloatVUYA);
  std::vector<unsigned char> dst(kPixels * f.bytesPerPixel);
  for (auto _ : state) {
    ConvertFrameByRows(src.data(), 16, kConverterFloatVUYA, dst.data(), f.bytesPerPixel,
                       f.converterFormat);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(CodeText(f.code));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

void MemcpyFrame(benchmark::State& state) {
  const auto bytes = kPixels * static_cast<std::size_t>(state.range(0));
  const std::vector<unsigned char> src(bytes, 1);
  std::vector<unsigned char> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

// The same bytes copied one row at a time, as the conversions walk them.
void MemcpyFrameByRows(benchmark::State& state) {
  const auto rowBytes = std::size_t{kWidth} * static_cast<std::size_t>(state.range(0));
  const std::vector<unsigned char> src(rowBytes * kHeight, 1);
  std::vector<unsigned char> dst(rowBytes * kHeight);
  for (auto _ : state) {
    for (std::size_t row = 0; row < kHeight; ++row) {
      std::memcpy(dst.data() + row * rowBytes, src.data() + row * rowBytes, rowBytes);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}

BENCHMARK(MemcpyFrame)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyFrameByRows)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(ToWorking)
    ->DenseRange(0, vl::converter::kPixelFormatCount - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FromWorking)
    ->DenseRange(0, vl::converter::kPixelFormatCount - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
