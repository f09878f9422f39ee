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

  // True for the bytes of the rows' pixels, false for padding and guards.
  std::vector<bool> PixelBytes() const {
    std::vector<bool> inRow(bytes.size(), false);
    for (int32_t y = 0; y < height; ++y) {
      const auto start = static_cast<ptrdiff_t>(Row(y) - bytes.data());
      std::fill(inRow.begin() + start, inRow.begin() + start + static_cast<ptrdiff_t>(rowPixelBytes),
                true);
    }
    return inRow;
  }

  // The offset of the first byte outside the rows that is no longer poison,
  // or -1.
  ptrdiff_t FirstWrittenOutsideRows() const {
    const std::vector<bool> inRow = PixelBytes();
    for (size_t b = 0; b < bytes.size(); ++b) {
      if (!inRow[b] && bytes[b] != kPoison) {
        return static_cast<ptrdiff_t>(b);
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
    ConvertImage(srcRow, 0, ConverterFormat(srcCode), working.data(), 0, kConverterFloatVUYA,
                 width, 1, 4);
  }
  for (WorkingPixel& pixel : working) {
    pixel = LimitPixel(pixel, settings);
  }
  if (dstCode == kPixelFormatVuya32f) {
    std::memcpy(dstRow, working.data(), working.size() * sizeof(WorkingPixel));
  } else {
    ConvertImage(working.data(), 0, kConverterFloatVUYA, dstRow, 0, ConverterFormat(dstCode),
                 width, 1, 4);
  }
}

// Fills `out` with `pool` from `start` on, over and over (zeros for an empty pool).
inline void FillCycling(const std::vector<uint8_t>& pool, unsigned char* out, size_t count,
                        size_t start = 0) {
  if (pool.empty()) {
    std::fill(out, out + count, 0);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    out[i] = pool[(start + i) % pool.size()];
  }
}

}  // namespace fuzz
