#include "tools/planar/FillBand.h"

#include <array>
#include <cstring>

#include "tools/planar/BandLayout.h"
#include "tools/planar/SampleTables.h"
#include "tools/planar/WorkingSamples.h"

namespace vltool::detail {

namespace {

// One picture row's samples in the host layouts' memory order: V (Cr), U (Cb),
// Y for Y'CbCr, B, G, R for RGB, with the column shift of the samples that
// cover the pixels; absent chroma reads the row of neutral samples.
struct RowBytes {
  std::array<const unsigned char*, 3> row{};
  std::array<int, 3> shiftX{};
};

RowBytes RowOf(const PictureBytes& picture, int32_t y, const unsigned char* neutral) {
  RowBytes r;
  const std::array<int, 3> planes = LayoutPlanes(picture.shape.family);
  for (int k = 0; k < 3; ++k) {
    const int p = planes[k];
    if (p != 0 && !picture.shape.hasChroma) {
      r.row[k] = neutral;
      continue;
    }
    const bool chroma = p != 0 && picture.shape.family == SampleFamily::kYCbCr;
    r.row[k] = PlaneRow(picture, p, y);
    r.shiftX[k] = chroma ? picture.shape.chromaShiftX : 0;
  }
  return r;
}

// One row of 16-bit or float pixels; 8-bit ones are the kernels'.
template <Storage kStorage, bool kRgb, typename Samples>
void EncodeRow(const RowBytes& r, int32_t width, const SampleTables& tables, unsigned char* out) {
  const unsigned char* c0 = r.row[0];
  const unsigned char* c1 = r.row[1];
  const unsigned char* c2 = r.row[2];
  const int s0 = r.shiftX[0];
  const int s1 = r.shiftX[1];
  auto at = [](const unsigned char* samples, int32_t x) {
    return Samples::Load(samples, static_cast<size_t>(x));
  };
  if constexpr (kStorage == Storage::k16) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t samples[4] = {at(c0, x >> s0), at(c1, x >> s1), at(c2, x), 65535};
      std::memcpy(out + 8 * static_cast<size_t>(x), samples, sizeof samples);
    }
  } else {
    // RGB: B, G, R all full size and on one scale; Y'CbCr: V, U on the
    // chroma scale, Y on the luma scale.
    const float* first = kRgb ? tables.luma.data() : tables.chroma.data();
    const float* third = tables.luma.data();
    auto* pixels = reinterpret_cast<float*>(out);
    int32_t x = 0;
    if (s0 == s1) {
      // A chroma sample's two values looked up once for the pixels it
      // covers, each pixel stored whole.
      const int32_t group = int32_t{1} << s0;
      for (int32_t cx = 0; x + group <= width; ++cx) {
        const float v = first[at(c0, cx)];
        const float u = first[at(c1, cx)];
        for (const int32_t end = x + group; x < end; ++x) {
          const float pixel[4] = {v, u, third[at(c2, x)], 1.0f};
          std::memcpy(pixels + 4 * static_cast<size_t>(x), pixel, sizeof pixel);
        }
      }
    }
    for (; x < width; ++x) {
      pixels[4 * x + 0] = first[at(c0, x >> s0)];
      pixels[4 * x + 1] = first[at(c1, x >> s1)];
      pixels[4 * x + 2] = third[at(c2, x)];
      pixels[4 * x + 3] = 1.0f;
    }
  }
}

}  // namespace

void FillBand(const PictureBytes& picture, int32_t first, int32_t rows, const BandKernels& kernels,
              BandState& state) {
  Dispatch(picture, [&]<Storage kStorage, bool kRgb, typename Samples>() {
    const SampleTables& tables = TablesFor(picture.shape, state.tables);
    const auto width = static_cast<size_t>(picture.shape.width);
    if (!picture.shape.hasChroma) {
      // Mono: the chroma the module sees is neutral.
      state.neutral.resize(width * Samples::kBytes);
      const uint16_t neutral = ScaleOf(picture.shape.bitDepth).neutral;
      for (size_t x = 0; x < width; ++x) {
        Samples::Store(state.neutral.data(), x, neutral);
      }
    }
    unsigned char* out = state.input.pixels.data();
    const size_t rowBytes = state.input.rowBytes();
    for (int32_t y = first; y < first + rows; ++y, out += rowBytes) {
      const RowBytes row = RowOf(picture, y, state.neutral.data());
      if constexpr (kStorage == Storage::k8) {
        kernels.ForSamples<Samples>().encodeRow(row.row, row.shiftX, picture.shape.width, out);
      } else {
        EncodeRow<kStorage, kRgb, Samples>(row, picture.shape.width, tables, out);
      }
    }
  });
}

}  // namespace vltool::detail
