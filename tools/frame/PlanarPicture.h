// One picture as a video file holds it: planes of integer samples, chroma
// possibly subsampled. Readers (YUV4MPEG2, FFmpeg) fill it, the limiter works
// on it in the stream's own samples, writers and the quality control read it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vltool {

// kRec2020: the non-constant-luminance matrix of BT.2020 (HDR and wide gamut).
enum class YCbCrMatrix { kRec601, kRec709, kRec2020 };

enum class SampleFamily {
  kYCbCr,  // planes Y', Cb, Cr (A): limited range, Y' 16..235 and Cb, Cr 16..240 at 8 bits
  kRgb,    // planes G', B', R' (A): full range
};

// What a picture is, without its samples: size, depth, chroma, alpha.
struct PictureShape {
  SampleFamily family = SampleFamily::kYCbCr;
  int32_t width = 0;
  int32_t height = 0;
  int bitDepth = 8;       // 8..16, every sample in the low bits of a uint16_t
  int chromaShiftX = 0;   // log2 of the horizontal chroma subsampling (4:2:2, 4:2:0: 1; 4:1:1: 2)
  int chromaShiftY = 0;   // log2 of the vertical one (4:2:0, 4:4:0: 1)
  bool hasChroma = true;  // false: luma only (mono, gray)
  bool hasAlpha = false;

  // Plane p (Y'/G', Cb/B, Cr/R, A) has planeWidth(p) x planeHeight(p) samples.
  int32_t planeWidth(int plane) const {
    return (plane == 1 || plane == 2) ? ((width + (1 << chromaShiftX) - 1) >> chromaShiftX) : width;
  }
  int32_t planeHeight(int plane) const {
    return (plane == 1 || plane == 2) ? ((height + (1 << chromaShiftY) - 1) >> chromaShiftY)
                                      : height;
  }
  size_t planeSamples(int plane) const {
    return static_cast<size_t>(planeWidth(plane)) * static_cast<size_t>(planeHeight(plane));
  }
  bool hasPlane(int plane) const {
    return plane == 0 || (plane < 3 && hasChroma) || (plane == 3 && hasAlpha);
  }
};

struct PlanarPicture : PictureShape {
  // Y'/G', Cb/B, Cr/R, A; planes that the picture lacks are empty. Rows are
  // packed: plane p has planeWidth(p) x planeHeight(p) samples.
  std::array<std::vector<uint16_t>, 4> planes;

  uint16_t& at(int plane, int32_t x, int32_t y) {
    return planes[plane][static_cast<size_t>(y) * static_cast<size_t>(planeWidth(plane)) +
                         static_cast<size_t>(x)];
  }
  uint16_t at(int plane, int32_t x, int32_t y) const {
    return planes[plane][static_cast<size_t>(y) * static_cast<size_t>(planeWidth(plane)) +
                         static_cast<size_t>(x)];
  }
  // Allocates every plane the description has, all samples 0.
  void Allocate() {
    for (int p = 0; p < 4; ++p) {
      planes[p].assign(hasPlane(p) ? planeSamples(p) : 0, 0);
    }
  }
};

// A picture's samples where some buffer holds them (a stream's frame as read,
// or a PlanarPicture's planes): plane p's row y starts at
// planes[p] + y * rowBytes[p]. A sample takes `sampleBytes` bytes: one (8-bit
// samples only) or two, a uint16_t in the machine's byte order.
struct PictureBytes {
  PictureShape shape;
  int sampleBytes = 2;
  std::array<unsigned char*, 4> planes{};  // null for a plane the picture lacks
  std::array<size_t, 4> rowBytes{};
};

// A PlanarPicture's planes as PictureBytes. The view of a const picture is
// only ever read.
inline PictureBytes BytesOf(const PlanarPicture& picture) {
  PictureBytes view;
  view.shape = picture;
  view.sampleBytes = 2;
  for (int p = 0; p < 4; ++p) {
    if (picture.hasPlane(p)) {
      view.planes[p] =
          reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(picture.planes[p].data()));
      view.rowBytes[p] = static_cast<size_t>(picture.planeWidth(p)) * sizeof(uint16_t);
    }
  }
  return view;
}

// Rows [firstRow, firstRow + rows) of a picture as a picture of their own,
// over the same samples. `firstRow` is a multiple of the chroma rows' height
// (1 << chromaShiftY), so the band's chroma rows are its own.
inline PictureBytes RowsOf(const PictureBytes& picture, int32_t firstRow, int32_t rows) {
  PictureBytes band = picture;
  band.shape.height = rows;
  for (int p = 0; p < 4; ++p) {
    if (band.planes[p] != nullptr) {
      const int32_t shift = (p == 1 || p == 2) ? picture.shape.chromaShiftY : 0;
      band.planes[p] += static_cast<size_t>(firstRow >> shift) * picture.rowBytes[p];
    }
  }
  return band;
}

// A copy of the samples in a PlanarPicture of their description.
inline PlanarPicture PictureOf(const PictureBytes& samples) {
  PlanarPicture picture;
  static_cast<PictureShape&>(picture) = samples.shape;
  picture.Allocate();
  for (int p = 0; p < 4; ++p) {
    if (!picture.hasPlane(p)) {
      continue;
    }
    const auto width = static_cast<size_t>(picture.planeWidth(p));
    for (int32_t y = 0; y < picture.planeHeight(p); ++y) {
      const unsigned char* row = samples.planes[p] + static_cast<size_t>(y) * samples.rowBytes[p];
      uint16_t* out = picture.planes[p].data() + static_cast<size_t>(y) * width;
      if (samples.sampleBytes == 1) {
        std::copy(row, row + width, out);  // each byte widened
      } else {
        std::memcpy(out, row, width * sizeof(uint16_t));
      }
    }
  }
  return picture;
}

}  // namespace vltool
