// The row kernel and the row pipeline against the per-pixel limiter.
//
// One input gives the settings (from the sliders' ranges, or arbitrary bits),
// a row of arbitrary float pixels for the row kernel on every instruction set
// the processor has, in place and out of place, and a small frame for the
// pipeline on one of those sets: any of the 64 pairs of source and
// destination formats, top-down or bottom-up, with padding between and around
// the rows. Every result must equal, bit for bit, what the per-pixel limiter
// gives through the converter; nothing outside the destination's rows may
// change, nor anything of the source.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/ReferencePipeline.h"
#include "host/HostImageConverter.h"
#include "limiter/LimitPixel.h"
#include "isa/InstructionSet.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimiterSettings.h"
#include "render/RenderPixelFormats.h"
#include "render/VideoLimiterFilterRenderer.h"

namespace {

using fuzz::FillCycling;
using fuzz::kPoison;
using fuzz::PaddedImage;
using fuzz::ReferenceRow;

// Every way the row kernel can run: one path per instruction set this
// processor has (a new set joins kInstructionSets and is held to the
// per-pixel limiter here at once).
std::vector<InstructionSet> SupportedPaths() {
  std::vector<InstructionSet> paths;
  for (InstructionSet set : kInstructionSets) {
    if (ProcessorSupports(set)) {
      paths.push_back(set);
    }
  }
  return paths;
}

const std::vector<InstructionSet>& Paths() {
  static const std::vector<InstructionSet> paths = SupportedPaths();
  return paths;
}

constexpr int32_t kMaxKernelPixels = 67;  // every remainder of a group of four, many times

[[noreturn]] void Fail(const char* what, const char* path, size_t at) {
  std::fprintf(stderr, "limit_row_fuzzer: %s (%s, byte or pixel %zu)\n", what, path, at);
  std::abort();
}

LimiterSettings ReadSettings(fuzz::FuzzInput& in) {
  LimiterSettings settings{};
  if (in.Bit()) {
    // Whatever bits a host's parameters may carry.
    in.Read(&settings, offsetof(LimiterSettings, reductionAxis));
  } else {
    // The sliders' ranges; tonal values on the 0..1 scale of Y.
    settings.lumaMin = in.InRange(-30.0f, 30.0f);
    settings.lumaMax = in.InRange(70.0f, 130.0f);
    settings.chromaMin = in.InRange(-30.0f, 30.0f);
    settings.chromaMax = in.InRange(70.0f, 130.0f);
    settings.signalMin = in.InRange(-30.0f, 30.0f);
    settings.signalMax = in.InRange(70.0f, 130.0f);
    settings.shadowThreshold = in.InRange(0.0f, 255.0f) / 255.0f;
    settings.shadowSoftness = in.InRange(0.0f, 255.0f) / 255.0f;
    settings.highlightThreshold = in.InRange(0.0f, 255.0f) / 255.0f;
    settings.highlightSoftness = in.InRange(0.0f, 255.0f) / 255.0f;
  }
  // Mostly the popups' choices, now and then one outside them.
  const int32_t axis = static_cast<int32_t>(in.Below(6));         // 0..5, valid 1..4
  const int32_t method = static_cast<int32_t>(in.Below(7));       // 0..6, valid 1..5
  settings.reductionAxis = static_cast<decltype(settings.reductionAxis)>(axis);
  settings.reductionMethod = static_cast<decltype(settings.reductionMethod)>(method);
  return settings;
}

// One path with one kind of stores; a streamed row starts anywhere in a cache line.
void CheckKernelPath(InstructionSet set, RowStores stores, const std::vector<WorkingPixel>& source,
                     const std::vector<WorkingPixel>& expected, bool inPlace,
                     const LimiterSettings& settings) {
  const char* path = InstructionSetName(set).data();
  const auto count = static_cast<int32_t>(source.size());
  const size_t shift = stores == RowStores::kStreaming ? static_cast<size_t>(count) % 4 : 0;
  // One guard pixel of poison on each side of the row written.
  std::vector<WorkingPixel> buffer(source.size() + 2 + shift);
  std::memset(buffer.data(), kPoison, buffer.size() * sizeof(WorkingPixel));
  WorkingPixel* out = buffer.data() + 1 + shift;
  std::vector<WorkingPixel> in = source;
  if (inPlace) {
    std::copy(source.begin(), source.end(), out);
    LimitRowOn(set, out, out, count, settings, stores);
  } else {
    LimitRowOn(set, in.data(), out, count, settings, stores);
    if (!std::equal(in.begin(), in.end(), source.begin(), [](const auto& a, const auto& b) {
          return std::memcmp(&a, &b, sizeof a) == 0;
        })) {
      Fail("the kernel changed its input row", path, 0);
    }
  }
  for (size_t i = 0; i < source.size(); ++i) {
    if (std::memcmp(&out[i], &expected[i], sizeof(WorkingPixel)) != 0) {
      Fail(stores == RowStores::kStreaming
               ? "the kernel with streaming stores differs from the per-pixel limiter"
               : "the kernel differs from the per-pixel limiter",
           path, i);
    }
  }
  const auto* guards = reinterpret_cast<const unsigned char*>(out - 1);
  const size_t lastGuard = (source.size() + 1) * sizeof(WorkingPixel);
  for (size_t b = 0; b < sizeof(WorkingPixel); ++b) {
    if (guards[b] != kPoison || guards[lastGuard + b] != kPoison) {
      Fail("the kernel wrote outside its row", path, b);
    }
  }
}

void CheckKernelPaths(const std::vector<uint8_t>& pool, int32_t count, bool inPlace,
                      const LimiterSettings& settings) {
  std::vector<WorkingPixel> source(static_cast<size_t>(count));
  FillCycling(pool, reinterpret_cast<unsigned char*>(source.data()), source.size() * 16);
  std::vector<WorkingPixel> expected(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    expected[i] = LimitPixel(source[i], settings);
  }
  for (InstructionSet set : Paths()) {
    for (const RowStores stores : {RowStores::kCached, RowStores::kStreaming}) {
      CheckKernelPath(set, stores, source, expected, inPlace, settings);
    }
  }
}

void CheckPipeline(fuzz::FuzzInput& in, const std::vector<uint8_t>& pool,
                   const LimiterSettings& settings) {
  const RenderPixelFormat& src = kRenderPixelFormats[in.Below(8)];
  const RenderPixelFormat& dst = kRenderPixelFormats[in.Below(8)];
  // Now and then a row about as wide as the stack scratch row, on either side of
  // it (beyond it the host's block); rare, as one costs as much as a thousand others.
  const bool wide = in.Below(1024) == 1023;
  const int32_t width = wide ? 16380 + static_cast<int32_t>(in.Below(10))
                             : 1 + static_cast<int32_t>(in.Below(40));
  const int32_t height = wide ? 1 : 1 + static_cast<int32_t>(in.Below(4));
  // Padding keeps rows on 4-byte boundaries, as a host's rows of floats are.
  const int32_t srcPadding = 4 * static_cast<int32_t>(in.Below(9));
  const int32_t dstPadding = 4 * static_cast<int32_t>(in.Below(9));
  const bool srcBottomUp = in.Bit();
  const bool dstBottomUp = in.Bit();
  const bool inPlace = src.code == dst.code && in.Bit();
  // The pipeline asks for its instruction set once per call; every path gets its turn.
  const InstructionSet set = Paths()[in.Below(static_cast<uint32_t>(Paths().size()))];
  setenv("VIDEOLIMITER_ISA", InstructionSetName(set).data(), 1);
  const std::string where = "pipeline on " + std::string(InstructionSetName(set));

  PaddedImage source(src.bytesPerPixel, width, height, srcPadding, srcBottomUp);
  for (int32_t y = 0; y < height; ++y) {
    FillCycling(pool, source.Row(y), source.rowPixelBytes,
                static_cast<size_t>(y) * source.rowPixelBytes);
  }
  const std::vector<unsigned char> sourceBefore = source.bytes;

  PaddedImage expected(dst.bytesPerPixel, width, height, inPlace ? srcPadding : dstPadding,
                       inPlace ? srcBottomUp : dstBottomUp);
  for (int32_t y = 0; y < height; ++y) {
    ReferenceRow(source.Row(y), src.code, expected.Row(y), dst.code, width, settings);
  }

  VideoLimiterFilterRenderer renderer;
  if (inPlace) {
    renderer.RenderRows(source.first, source.rowBytes, src.code, source.first, source.rowBytes,
                        dst.code, width, height, &settings);
    if (source.bytes != expected.bytes) {
      Fail("in place: the frame differs from the per-pixel limiter or padding changed", where.c_str(), 0);
    }
    return;
  }

  PaddedImage destination(dst.bytesPerPixel, width, height, dstPadding, dstBottomUp);
  renderer.RenderRows(source.first, source.rowBytes, src.code, destination.first,
                      destination.rowBytes, dst.code, width, height, &settings);
  if (source.bytes != sourceBefore) {
    Fail("the pipeline changed its source", where.c_str(), 0);
  }
  if (const ptrdiff_t written = destination.FirstWrittenOutsideRows(); written >= 0) {
    Fail("the pipeline wrote outside the destination's rows", where.c_str(),
         static_cast<size_t>(written));
  }
  if (destination.bytes != expected.bytes) {
    Fail("the frame differs from the per-pixel limiter through the converter", where.c_str(), 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const LimiterSettings settings = ReadSettings(in);
  const int32_t count = static_cast<int32_t>(in.Below(kMaxKernelPixels + 1));
  const bool inPlace = in.Bit();

  // The pipeline's shape comes next; the rest of the input is pixel bytes.
  std::vector<uint8_t> header(12);
  in.Read(header.data(), header.size());
  std::vector<uint8_t> pool(data + (size - in.remaining()), data + size);

  CheckKernelPaths(pool, count, inPlace, settings);
  fuzz::FuzzInput shape(header.data(), header.size());
  CheckPipeline(shape, pool, settings);
  return 0;
}
