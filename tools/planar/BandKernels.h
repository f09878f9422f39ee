// The band code's row kernels, one set per instruction set: plain pointers
// and counts, each kernel doing a whole row (the vector ones leave the tail
// of a row to the same scalar steps as the reference). Chosen once per
// picture with BandKernelsFor; every set gives the reference's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "isa/InstructionSet.h"
#include "tools/planar/BandLayout.h"

namespace vltool::detail {

// The rows of one chroma group of 8-bit pixels as the module rendered them
// (V, U, Y, A; up to four rows), which of their luma samples moved, and the
// chroma samples the group's row of choices lands in.
struct RenderedGroup {
  std::array<const unsigned char*, 4> rendered{};
  std::array<const uint8_t*, 4> lumaMoved{};
  int32_t rows = 0;
  int32_t width = 0;
  int shiftX = 0;
  unsigned char* cr = nullptr;
  unsigned char* cb = nullptr;
};

// The kernels for samples of one size (NarrowSamples or WideSamples) of an
// 8-bit picture.
struct ByteKernels {
  // One row of 8-bit samples (memory order, chroma of the covering samples
  // `shiftX` columns apart) into V, U, Y, A pixels, alpha 255.
  void (*encodeRow)(const std::array<const unsigned char*, 3>& row,
                    const std::array<int, 3>& shiftX, int32_t width, unsigned char* out);
  // One rendered row's luma (byte 2 of each pixel) into `luma`, marking in
  // `moved` the samples that took a new value; returns how many did.
  uint64_t (*takeLuma)(const unsigned char* after, int32_t width, unsigned char* luma,
                       uint8_t* moved);
  // Each chroma sample of the group takes the pair that comes first by rank
  // (ranks: ChromaRanks()) among its pixels' results; returns the pixels
  // counted for their chroma alone (their luma did not move, their chroma did).
  uint64_t (*chooseChroma)(const RenderedGroup& group, const uint16_t* ranks);
};

struct BandKernels {
  ByteKernels narrow;
  ByteKernels wide;
  // The OR of `count` two-byte samples.
  uint16_t (*orOfWideSamples)(const unsigned char* samples, size_t count);
  // Marks in `changed` the float pixels (16 bytes each) that differ between
  // `before` and `after`; returns how many do.
  int32_t (*markChangedFloatPixels)(const unsigned char* before, const unsigned char* after,
                                    int32_t width, uint8_t* changed);

  template <typename Samples>
  const ByteKernels& ForSamples() const {
    return Samples::kBytes == 1 ? narrow : wide;
  }
};

const BandKernels& BandKernelsFor(InstructionSet set) noexcept;

}  // namespace vltool::detail
