// How a band's samples lie: in the picture (one byte or two a sample, which
// plane holds which component of the host layout) and in the frame the module
// renders (8-bit, 16-bit or float pixels), and the one switch from a picture
// to the template arguments the band code is written for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/frame/PlanarPicture.h"

namespace vltool::detail {

// How the samples lie in the frame the module renders.
enum class Storage { k8, k16, kFloat };

inline Storage StorageOf(const PictureShape& picture) {
  if (picture.bitDepth == 8) {
    return Storage::k8;
  }
  return picture.bitDepth == 16 ? Storage::k16 : Storage::kFloat;
}

constexpr size_t PixelBytes(Storage storage) {
  return storage == Storage::k8 ? 4 : storage == Storage::k16 ? 8 : 16;
}

// How a picture's samples lie in memory: one byte each, or a uint16_t in two
// bytes (loaded and stored through memcpy, so any buffer may hold them).
struct NarrowSamples {
  static constexpr size_t kBytes = 1;
  static uint16_t Load(const unsigned char* row, size_t x) { return row[x]; }
  static void Store(unsigned char* row, size_t x, uint16_t value) {
    row[x] = static_cast<unsigned char>(value);
  }
};
struct WideSamples {
  static constexpr size_t kBytes = 2;
  static uint16_t Load(const unsigned char* row, size_t x) {
    uint16_t value;
    std::memcpy(&value, row + 2 * x, sizeof value);
    return value;
  }
  static void Store(unsigned char* row, size_t x, uint16_t value) {
    std::memcpy(row + 2 * x, &value, sizeof value);
  }
};

// Which plane holds each component of the host layout's memory order.
inline std::array<int, 3> LayoutPlanes(SampleFamily family) {
  return family == SampleFamily::kRgb ? std::array<int, 3>{1, 0, 2} : std::array<int, 3>{2, 1, 0};
}

// Plane p's row y (for chroma: the chroma row that covers picture row y).
inline unsigned char* PlaneRow(const PictureBytes& picture, int p, int32_t y) {
  const bool chroma = p != 0 && p != 3 && picture.shape.family == SampleFamily::kYCbCr;
  const int32_t row = chroma ? (y >> picture.shape.chromaShiftY) : y;
  return picture.planes[p] + static_cast<size_t>(row) * picture.rowBytes[p];
}

// Marks (one byte a pixel, 0 or 1) are passed over a run at a time where none is set.
constexpr size_t kRun = 8;
inline bool NoneMarked(const uint8_t* marks) {
  uint64_t run;
  std::memcpy(&run, marks, sizeof run);
  return run == 0;
}

// Runs `run.template operator()<storage, rgb, samples>()` for the picture's
// own storage, family and sample size.
template <typename Run>
auto Dispatch(const PictureBytes& picture, Run&& run) {
  const bool rgb = picture.shape.family == SampleFamily::kRgb;
  switch (StorageOf(picture.shape)) {
    case Storage::k8:
      if (picture.sampleBytes == 1) {
        return rgb ? run.template operator()<Storage::k8, true, NarrowSamples>()
                   : run.template operator()<Storage::k8, false, NarrowSamples>();
      }
      return rgb ? run.template operator()<Storage::k8, true, WideSamples>()
                 : run.template operator()<Storage::k8, false, WideSamples>();
    case Storage::k16:
      return rgb ? run.template operator()<Storage::k16, true, WideSamples>()
                 : run.template operator()<Storage::k16, false, WideSamples>();
    case Storage::kFloat:
      break;
  }
  return rgb ? run.template operator()<Storage::kFloat, true, WideSamples>()
             : run.template operator()<Storage::kFloat, false, WideSamples>();
}

}  // namespace vltool::detail
