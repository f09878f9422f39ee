/*
 * Reads a rendered band back into a byte-valued picture, one chroma group of rows at a time. A row
 * whose rendered pixels equal the input's is not written; the others go through takeLuma, whose
 * per-pixel flags are handed on to chooseChroma with the rendered rows. This way holds only for
 * rows that SamplesFitAByte has accepted.
 */
#include "tools/planar/ReadBand8.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tools/planar/BandLayout.h"
#include "tools/planar/ChromaChoice.h"

namespace vltool::detail {

bool SamplesFitAByte(const PictureBytes& picture, int32_t first, int32_t rows,
                     const BandKernels& kernels) {
  if (picture.sampleBytes == 1) {
    return true;
  }
  const PictureShape& shape = picture.shape;
  const int32_t groupHeight = shape.hasChroma ? 1 << shape.chromaShiftY : 1;
  for (int p = 0; p < 3; ++p) {
    if (!shape.hasPlane(p)) {
      continue;
    }
    const int32_t begin = p == 0 ? first : first / groupHeight;
    // Rounds up so that a partial last group counts: with groupHeight 2, first 4 and rows 3, the
    // end is (4 + 3 + 1) / 2 = 4, so chroma rows 2 and 3 are checked.
    const int32_t end = p == 0 ? first + rows : (first + rows + groupHeight - 1) / groupHeight;
    const auto count = static_cast<size_t>(shape.planeWidth(p));
    for (int32_t row = begin; row < end; ++row) {
      const unsigned char* samples =
          picture.planes[p] + static_cast<size_t>(row) * picture.rowBytes[p];
      // One OR over the row is enough: it exceeds 255 exactly when some sample has a bit set above
      // its low eight.
      if (kernels.orOfWideSamples(samples, count) > 255) {
        return false;
      }
    }
  }
  return true;
}

uint64_t ReadBand8(const PictureBytes& picture, int32_t first, int32_t rows,
                   const BandKernels& kernels, BandState& state) {
  const ByteKernels& bytes = picture.sampleBytes == 1 ? kernels.narrow : kernels.wide;
  const PictureShape& shape = picture.shape;
  const int32_t width = shape.width;
  const unsigned char* before = state.input.pixels.data();
  const unsigned char* after = state.output.pixels.data();
  const size_t rowBytes = state.output.rowBytes();
  const int32_t end = first + rows;
  const int32_t groupHeight = shape.hasChroma ? 1 << shape.chromaShiftY : 1;
  const uint16_t* ranks = shape.hasChroma ? ChromaRanks().data() : nullptr;
  // One flag byte a pixel for up to four rows, so a group must not be taller than that.
  state.moved.resize(4 * static_cast<size_t>(width));
  uint64_t moved = 0;
  for (int32_t yBegin = first; yBegin < end; yBegin += groupHeight) {
    RenderedGroup group;
    group.rows = std::min(end, yBegin + groupHeight) - yBegin;
    group.width = width;
    group.shiftX = shape.chromaShiftX;
    // Each row's luma, and which of its samples moved (none in a row that
    // came back as it went).
    bool any = false;
    for (int32_t r = 0; r < group.rows; ++r) {
      const size_t at = static_cast<size_t>(yBegin + r - first) * rowBytes;
      const auto k = static_cast<size_t>(r);
      uint8_t* flags = state.moved.data() + k * static_cast<size_t>(width);
      group.rendered[k] = after + at;
      group.lumaMoved[k] = flags;
      if (std::memcmp(before + at, after + at, static_cast<size_t>(width) * 4) == 0) {
        // Every group reuses this buffer, so flags of the group before must be cleared.
        std::fill(flags, flags + width, uint8_t{0});
        continue;
      }
      any = true;
      moved += bytes.takeLuma(after + at, width, PlaneRow(picture, 0, yBegin + r), flags);
    }
    if (!any || !shape.hasChroma) {
      continue;  // legal footage: most rows come back as they went
    }
    group.cr = PlaneRow(picture, 2, yBegin);
    group.cb = PlaneRow(picture, 1, yBegin);
    moved += bytes.chooseChroma(group, ranks);
  }
  return moved;
}

}  // namespace vltool::detail
