// The row pipeline, RenderRows: each source row into the working layout (or
// read as it is when already "VUya"), every pixel through the limiter, the
// results into the destination's format, with one scratch row for the call.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "host/HostImageConverter.h"
#include "isa/InstructionSet.h"
#include "limiter/LimitRowKernels.h"
#include "render/ConverterCalls.h"
#include "render/RenderPixelFormats.h"
#include "render/ScratchBlockHolder.h"
#include "render/VideoLimiterFilterRenderer.h"

namespace {

constexpr int32_t kWorkingPixelBytes = sizeof(WorkingPixel);
constexpr int32_t kMaxStackScratchPixels =
    static_cast<int32_t>(kMaxStackScratchBytes / kWorkingPixelBytes);
// From this size on a frame does not stay in the processor's caches anyway.
constexpr uint64_t kStreamingFrameBytes = uint64_t{8} << 20;

// The first 16-byte boundary at or after `block`.
void* AlignTo16(void* block) noexcept {
  const auto address = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<void*>((address + 15) & ~uintptr_t{15});
}

}  // namespace

void VideoLimiterFilterRenderer::RenderRows(const void* srcPixels, int32_t srcRowBytes,
                                            uint32_t srcFormat, void* dstPixels,
                                            int32_t dstRowBytes, uint32_t dstFormat, int32_t width,
                                            int32_t height, const LimiterSettings* settings) const {
  // A negative size is as empty as a zero one (and must not become a huge
  // scratch request).
  if (srcPixels == nullptr || srcRowBytes == 0 || dstPixels == nullptr || dstRowBytes == 0 ||
      width <= 0 || height <= 0 || settings == nullptr) {
    return;
  }

  // One scratch row for the whole call: on the stack up to 16,384 pixels,
  // from the host above that. The stack block is only as large as the row
  // (plus room to align it), so a narrow frame leaves the host's render
  // thread nearly all of its stack.
  const uint64_t scratchBytes = static_cast<uint64_t>(width) * kWorkingPixelBytes;
  const bool fitsStack = scratchBytes <= static_cast<uint64_t>(kMaxStackScratchBytes);
  void* stackBlock =
      fitsStack ? AlignTo16(__builtin_alloca(static_cast<size_t>(scratchBytes) + 15)) : nullptr;
  const ScratchBlockHolder holder(stackBlock, scratchBytes);

  auto* scratch = static_cast<WorkingPixel*>(holder.data());
  int32_t segmentPixels = width;
  const bool readsWorking = srcFormat == kPixelFormatVuya32f;
  const bool writesWorking = dstFormat == kPixelFormatVuya32f;
  const int64_t srcPixelBytes = readsWorking ? kWorkingPixelBytes : RenderPixelBytes(srcFormat);
  const int64_t dstPixelBytes = writesWorking ? kWorkingPixelBytes : RenderPixelBytes(dstFormat);
  if (scratch == nullptr) {
    // The host had no block for the wide row: take it a stack row at a time.
    // That needs each side's pixel size, which only the eight formats have.
    if (srcPixelBytes == 0 || dstPixelBytes == 0) {
      return;
    }
    scratch = static_cast<WorkingPixel*>(
        AlignTo16(__builtin_alloca(static_cast<size_t>(kMaxStackScratchBytes) + 15)));
    segmentPixels = kMaxStackScratchPixels;
  }

  // The limiter's kernel for the whole frame: the processor's widest, or the
  // one VIDEOLIMITER_ISA names. Asked for per frame, since the plug-in keeps
  // nothing between commands.
  const InstructionSet instructionSet = InstructionSetFromEnvironment();
  // A large frame limited straight into the host's image is written past the
  // caches, as a copy of that size would be: it will not be read again here.
  const uint64_t dstFrameBytes =
      static_cast<uint64_t>(dstRowBytes < 0 ? -static_cast<int64_t>(dstRowBytes) : dstRowBytes) *
      static_cast<uint64_t>(height);
  const RowStores directStores = writesWorking && dstFrameBytes >= kStreamingFrameBytes
                                     ? RowStores::kStreaming
                                     : RowStores::kCached;
  const auto* srcBase = static_cast<const std::byte*>(srcPixels);
  auto* dstBase = static_cast<std::byte*>(dstPixels);
  for (int32_t row = 0; row < height; ++row) {
    // Row starts in 64 bits: a tall image with a wide stride overflows 32.
    const std::byte* srcRow = srcBase + static_cast<int64_t>(row) * srcRowBytes;
    std::byte* dstRow = dstBase + static_cast<int64_t>(row) * dstRowBytes;
    int32_t srcConverterFormat = 0;
    int32_t dstConverterFormat = 0;
    for (int64_t start = 0; start < width; start += segmentPixels) {
      const auto count = static_cast<int32_t>(std::min<int64_t>(segmentPixels, width - start));
      const std::byte* srcAt = srcRow + start * srcPixelBytes;
      std::byte* dstAt = dstRow + start * dstPixelBytes;

      const WorkingPixel* in = scratch;
      if (readsWorking) {
        in = reinterpret_cast<const WorkingPixel*>(srcAt);
      } else {
        if (start == 0) {
          srcConverterFormat = TranslatePixelFormat(srcFormat);
        }
        ConvertImageRows(srcAt, 0, srcConverterFormat, scratch, 0, kConverterFloatVUYA, count, 1);
      }
      WorkingPixel* out = writesWorking ? reinterpret_cast<WorkingPixel*>(dstAt) : scratch;

      LimitRowOn(instructionSet, in, out, count, *settings,
                 writesWorking ? directStores : RowStores::kCached);

      if (!writesWorking) {
        if (start == 0) {
          dstConverterFormat = TranslatePixelFormat(dstFormat);
        }
        ConvertImageRows(scratch, 0, kConverterFloatVUYA, dstAt, 0, dstConverterFormat, count, 1);
      }
    }
  }
}
