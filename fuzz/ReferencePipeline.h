// What the harnesses hold the module to: host images with poisoned padding
// and guards, and one row as the row pipeline must make it (the converter
// into the working layout, the per-pixel limiter, the converter back).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/HostImageConverter.h"
#include "limiter/LimitPixel.h"
#include "limiter/LimiterSettings.h"
#include "render/RenderPixelFormats.h"

namespace fuzz {

inline constexpr unsigned char kPoison = 0xA5;
inline constexpr size_t kGuardBytes = 64;

inline int32_t ConverterFormat(uint32_t code) {
  HostPixelFormatRecord storage{};
  return HostConverterFormatFromRecord(*HostPixelFormatRecordFromCode(code, &storage));
}

// A host image: rows of pixels then `padding` bytes, between guard bytes, all
// of it poison until written; a bottom-up image starts at its last row and
// has a negative stride.
struct PaddedImage {
  std::vector<unsigned char> bytes;
  int32_t rowBytes = 0;
  unsigned char* first = nullptr;
  size_t rowPixelBytes = 0;
  int32_t height = 0;

  PaddedImage(int32_t pixelBytes, int32_t width, int32_t rows, int32_t padding, bool bottomUp)
      : height(rows) {
    rowPixelBytes = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
    const size_t stride = std::max<size_t>(1, rowPixelBytes + static_cast<size_t>(padding));
    bytes.assign(2 * kGuardBytes + stride * static_cast<size_t>(rows), kPoison);
    rowBytes = static_cast<int32_t>(stride);
    first = bytes.data() + kGuardBytes;
    if (bottomUp && rows > 0) {
      first += stride * static_cast<size_t>(rows - 1);
      rowBytes = -rowBytes;
    }
  }

  unsigned char* Row(int32_t y) { return first + static_cast<ptrdiff_t>(y) * rowBytes; }
  const unsigned char* Row(int32_t y) const {
    return first + static_cast<ptrdiff_t>(y) * rowBytes;
  }

  // The offset of the first byte outside the rows that is no longer poison,
  // or -1. Gaps are compared whole (the harness's own loops are slow under
  // the fuzzer's instrumentation).
  ptrdiff_t FirstWrittenOutsideRows() const {
    const auto offset = [this](int32_t y) { return static_cast<size_t>(Row(y) - bytes.data()); };
    // Rows in memory order: the top row first unless the image is bottom-up.
    size_t gapStart = 0;
    for (int32_t k = 0; k <= height; ++k) {
      size_t gapEnd = bytes.size();
      if (k < height) {
        gapEnd = offset(rowBytes > 0 ? k : height - 1 - k);
      }
      if (const ptrdiff_t written = FirstNotPoison(gapStart, gapEnd); written >= 0) {
        return written;
      }
      gapStart = gapEnd + rowPixelBytes;
    }
    return -1;
  }

 private:
  ptrdiff_t FirstNotPoison(size_t start, size_t end) const {
    static const std::vector<unsigned char> poison(4096, kPoison);
    for (size_t at = start; at < end; at += poison.size()) {
      const size_t length = std::min(poison.size(), end - at);
      if (std::memcmp(bytes.data() + at, poison.data(), length) != 0) {
        for (size_t b = at;; ++b) {
          if (bytes[b] != kPoison) {
            return static_cast<ptrdiff_t>(b);
          }
        }
      }
    }
    return -1;
  }
};

// What the pipeline must make of `width` pixels of one source row: into the
// working layout (taken as it is when it already is), each pixel limited, out
// into `dstCode`.
inline void ReferenceRow(const unsigned char* srcRow, uint32_t srcCode, unsigned char* dstRow,
                         uint32_t dstCode, int32_t width, const LimiterSettings& settings) {
  std::vector<WorkingPixel> working(static_cast<size_t>(width));
  if (srcCode == kPixelFormatVuya32f) {
    std::memcpy(static_cast<void*>(working.data()), srcRow, working.size() * sizeof(WorkingPixel));
  } else {
    ConvertImage(srcRow, 0, ConverterFormat(srcCode), working.data(), 0, kConverterFloatVUYA, width,
                 1, kConvertModeWithAlpha);
  }
  for (WorkingPixel& pixel : working) {
    pixel = LimitPixel(pixel, settings);
  }
  if (dstCode == kPixelFormatVuya32f) {
    std::memcpy(dstRow, working.data(), working.size() * sizeof(WorkingPixel));
  } else {
    ConvertImage(working.data(), 0, kConverterFloatVUYA, dstRow, 0, ConverterFormat(dstCode), width,
                 1, kConvertModeWithAlpha);
  }
}

// Fills `out` with `pool` from `start` on, over and over (zeros for an empty pool).
inline void FillCycling(const std::vector<uint8_t>& pool, unsigned char* out, size_t count,
                        size_t start = 0) {
  if (count == 0) {
    return;
  }
  if (pool.empty()) {
    std::memset(out, 0, count);
    return;
  }
  size_t from = start % pool.size();
  while (count > 0) {
    const size_t length = std::min(count, pool.size() - from);
    std::memcpy(out, pool.data() + from, length);
    out += length;
    count -= length;
    from = 0;
  }
}

}  // namespace fuzz
