// The band code's row kernels, one set per instruction set: plain pointers
// and counts, each kernel doing a whole row (the vector ones leave the tail
// of a row to the same scalar steps as the reference). Chosen once per
// picture with BandKernelsFor; every set gives the reference's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "isa/InstructionSet.h"
#include "tools/frame/PlanarPicture.h"
#include "tools/planar/BandLayout.h"
#include "tools/planar/WorkingSamples.h"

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

// One chroma row's choices (BandState.h's ChoiceRow) as plain pointers.
struct ChoiceRowView {
  uint32_t* magnitude;
  uint32_t* pair;
  uint8_t* changedPixel;
  uint8_t* keptPixel;
};

// The kernels for samples of one size (NarrowSamples or WideSamples): those
// of an 8-bit picture, and takeChanged, which serves every depth.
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
  // The samples of `plane` whose pixel `changed` marks take `decoded`'s; marks
  // in `differs` (ORed in) the samples that took a new value.
  void (*takeChanged)(const uint8_t* changed, const uint16_t* decoded, int32_t width,
                      unsigned char* plane, uint8_t* differs);
  // Each of `count` shared chroma samples (Cr in `cr`, Cb in `cb`) some of
  // whose pixels changed takes its choice, the samples it holds a candidate
  // where one of its pixels did not change; marks in `moved` those that took
  // a new value.
  void (*takeChoices)(const ChoiceRowView& choices, int32_t count, float neutral,
                      unsigned char* cr, unsigned char* cb, uint8_t* moved);
};

// The shared-chroma rule's kernels for the general way back (ChromaChoice.h).
struct SharedChromaKernels {
  // One rendered row's pixels offer their chroma (Cr in `cr`, Cb in `cb`,
  // decoded) to the choice of the sample `shiftX` columns apart that covers
  // them where `changed` marks them; the others mark their sample kept.
  void (*offerRow)(const uint8_t* changed, const uint16_t* cr, const uint16_t* cb, int32_t width,
                   int shiftX, float neutral, const ChoiceRowView& choices);
  // The pixels of a group's `rows` rows (`lumaMoved`, `width` apart) whose
  // luma moved or whose covering chroma sample `chromaMoved` marks.
  uint64_t (*countGroupPixels)(const uint8_t* lumaMoved, int32_t rows, const uint8_t* chromaMoved,
                               int32_t width, int shiftX);
};

// A float frame's scale per component of the memory order (V, U, Y or B, G,
// R): code = offset + range x value, samples clamped to 0 .. maximum.
struct FloatCodes {
  std::array<float, 3> offset{};
  std::array<float, 3> range{};
  float maximum = 0.0f;
};

inline FloatCodes FloatCodesOf(const PictureShape& picture) {
  const vl::converter::CodeScale c = ScaleOf(picture.bitDepth).codes;
  if (picture.family == SampleFamily::kRgb) {
    return {{0.0f, 0.0f, 0.0f}, {c.fullRange, c.fullRange, c.fullRange}, c.fullRange};
  }
  return {{c.chromaOffset, c.chromaOffset, c.lumaOffset},
          {c.chromaRange, c.chromaRange, c.lumaRange},
          c.fullRange};
}

// The kernels of 16-bit and float frames (pictures of 9 to 16 bits, two
// bytes a sample), and of the rendered 8-bit rows the general way reads.
struct FrameKernels {
  // One row of samples (memory order, chroma of the covering samples
  // `shiftX` columns apart) into 16-bit pixels, alpha 65535.
  void (*encodeRow16)(const std::array<const unsigned char*, 3>& row,
                      const std::array<int, 3>& shiftX, int32_t width, unsigned char* out);
  // The same into float pixels, alpha 1: index 0 Y'CbCr, 1 RGB. `first` and
  // `third` are the sample tables of the first two components and the third.
  using EncodeFloatRow = void (*)(const std::array<const unsigned char*, 3>& row,
                                  const std::array<int, 3>& shiftX, int32_t width,
                                  const float* first, const float* third,
                                  const FloatCodes& codes, unsigned char* out);
  std::array<EncodeFloatRow, 2> encodeFloatRow;
  // One rendered row's three samples (memory order) of 8-bit, 16-bit and
  // (index 0 Y'CbCr, 1 RGB) float pixels, rounded once to the codes' depth.
  void (*decodeRow8)(const unsigned char* in, int32_t width, uint16_t* c0, uint16_t* c1,
                     uint16_t* c2);
  void (*decodeRow16)(const unsigned char* in, int32_t width, uint16_t* c0, uint16_t* c1,
                      uint16_t* c2);
  using DecodeFloatRow = void (*)(const unsigned char* in, int32_t width, const FloatCodes& codes,
                                  uint16_t* c0, uint16_t* c1, uint16_t* c2);
  std::array<DecodeFloatRow, 2> decodeFloatRow;
  // Marks in `changed` the 8-bit (4 bytes) and 16-bit (8 bytes) pixels that
  // differ between `before` and `after`; returns how many do.
  int32_t (*markChanged8BitPixels)(const unsigned char* before, const unsigned char* after,
                                   int32_t width, uint8_t* changed);
  int32_t (*markChanged16BitPixels)(const unsigned char* before, const unsigned char* after,
                                    int32_t width, uint8_t* changed);
};

struct BandKernels {
  ByteKernels narrow;
  ByteKernels wide;
  // The OR of `count` two-byte samples.
  uint16_t (*orOfWideSamples)(const unsigned char* samples, size_t count);
  // How many of `count` marks (0 or 1 each) are set.
  uint64_t (*countMarks)(const uint8_t* marks, size_t count);
  // Marks in `changed` the float pixels (16 bytes each) that differ between
  // `before` and `after`; returns how many do.
  int32_t (*markChangedFloatPixels)(const unsigned char* before, const unsigned char* after,
                                    int32_t width, uint8_t* changed);
  FrameKernels frames;
  SharedChromaKernels chroma;

  template <typename Samples>
  const ByteKernels& ForSamples() const {
    return Samples::kBytes == 1 ? narrow : wide;
  }
};

const BandKernels& BandKernelsFor(InstructionSet set) noexcept;

}  // namespace vltool::detail
