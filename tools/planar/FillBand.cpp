#include "tools/planar/FillBand.h"

#include <array>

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

}  // namespace

void FillBand(const PictureBytes& picture, int32_t first, int32_t rows, const BandKernels& kernels,
              BandState& state) {
  Dispatch(picture, [&]<Storage kStorage, bool kRgb, typename Samples>() {
    const SampleTables& tables = TablesFor(picture.shape, state.tables);
    const FloatCodes codes = FloatCodesOf(picture.shape);
    // RGB: B, G, R all on one scale; Y'CbCr: V, U on the chroma scale.
    const float* firstTable = kRgb ? tables.luma.data() : tables.chroma.data();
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
      } else if constexpr (kStorage == Storage::k16) {
        kernels.frames.encodeRow16(row.row, row.shiftX, picture.shape.width, out);
      } else {
        kernels.frames.encodeFloatRow[kRgb ? 1 : 0](row.row, row.shiftX, picture.shape.width,
                                                     firstTable, tables.luma.data(), codes, out);
      }
    }
  });
}

}  // namespace vltool::detail
