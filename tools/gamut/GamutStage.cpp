/*
 * Finds the pixels of a planar Y'CbCr picture that lie outside the limits and corrects them where
 * they lie. LimitGamut refuses unsuitable pictures, derives the rule, picks the row kernels and
 * hands over to LimitPlanes for one-byte or two-byte samples. That goes chroma row by chroma row:
 * it measures the row's chroma, flags the luma rows it covers, ORs their flags together, and
 * passes each flagged group of pixels sharing a chroma sample to the correction. GamutScratch
 * keeps the working rows between pictures, so two calls must not use one at the same time.
 */
#include "tools/gamut/GamutStage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "isa/InstructionSet.h"
#include "tools/frame/ToolError.h"
#include "tools/gamut/GamutCorrection.h"
#include "tools/gamut/GamutRows.h"

namespace vltool {

// LimitPlanes sizes each vector and writes it before reading it, so nothing here has to survive
// from an earlier picture.
struct GamutScratch::Rows {
  std::vector<uint16_t> luma16, cb16, cr16;  // rows copied out to whole vectors
  std::vector<uint8_t> luma8, cb8, cr8;
  std::vector<float> amplitude, red, blue;                 // per chroma sample
  std::vector<float> pixelAmplitude, pixelRed, pixelBlue;  // per pixel, for narrow chroma
  std::vector<uint64_t> rowFlags, groupFlags;
};

GamutScratch::GamutScratch() : rows_(std::make_unique<Rows>()) {}
GamutScratch::~GamutScratch() = default;
// A moved-from scratch holds no Rows, so rows() must not be called on it until another scratch is
// moved in.
GamutScratch::GamutScratch(GamutScratch&&) noexcept = default;
GamutScratch& GamutScratch::operator=(GamutScratch&&) noexcept = default;

void GamutOutcome::Merge(const GamutOutcome& other) {
  pixels += other.pixels;
  pixelsChanged += other.pixelsChanged;
  lumaBrought += other.lumaBrought;
  chromaScaled += other.chromaScaled;
  pixelsLeftOutside += other.pixelsLeftOutside;
}

// Eight-bit samples may come in one byte or two, deeper ones only in two. A width or height of 0
// passes but a negative one does not, which the unsigned conversions in LimitGamut and LimitPlanes
// rely on.
bool GamutTakes(const PictureShape& shape, int sampleBytes) {
  return shape.family == SampleFamily::kYCbCr && shape.width >= 0 && shape.height >= 0 &&
         shape.bitDepth >= 8 && shape.bitDepth <= 16 &&
         (sampleBytes == 2 || (sampleBytes == 1 && shape.bitDepth == 8)) &&
         shape.chromaShiftX >= 0 && shape.chromaShiftX <= 2 && shape.chromaShiftY >= 0 &&
         shape.chromaShiftY <= 2;
}

namespace {

// Whether every plane the stage reads is there, its rows at least as long
// as its samples.
bool HasItsPlanes(const PictureBytes& picture) {
  const PictureShape& p = picture.shape;
  for (int plane = 0; plane < 3; ++plane) {
    // Luma alone needs only plane 0; its chroma pointers may be null.
    if (plane > 0 && !p.hasChroma) {
      break;
    }
    const auto index = static_cast<size_t>(plane);
    if (picture.planes[index] == nullptr ||
        picture.rowBytes[index] <
            static_cast<size_t>(p.planeWidth(plane)) * static_cast<size_t>(picture.sampleBytes)) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

constexpr KernelsBySet<GamutRowKernels (*)()> kRowKernels{GamutRowsScalar, GamutRowsSse2,
                                                          GamutRowsAvx2, GamutRowsAvx512};

size_t WholeVectors(size_t n) {
  return (n + kGamutLanes - 1) / kGamutLanes * kGamutLanes;
}

// A row of `count` codes where it lies when it fills whole vectors, else
// copied with its last code repeated to whole vectors.
template <typename Code>
const Code* WholeRow(const Code* codes, size_t count, std::vector<Code>& room) {
  // The result points either into the picture or into room, where it lasts only until the next
  // call with that room. A count of 0 returns here, so codes[count - 1] below always has a code to
  // read.
  if (count % kGamutLanes == 0) {
    return codes;
  }
  room.resize(WholeVectors(count));
  std::copy(codes, codes + count, room.begin());
  // 20 codes become 32, the last 12 of them repeating codes[19].
  std::fill(room.begin() + static_cast<std::ptrdiff_t>(count), room.end(), codes[count - 1]);
  return room.data();
}

template <typename Code>
struct CodeRooms;
template <>
struct CodeRooms<uint16_t> {
  static std::vector<uint16_t>& Luma(GamutScratch::Rows& r) { return r.luma16; }
  static std::vector<uint16_t>& Cb(GamutScratch::Rows& r) { return r.cb16; }
  static std::vector<uint16_t>& Cr(GamutScratch::Rows& r) { return r.cr16; }
};
template <>
struct CodeRooms<uint8_t> {
  static std::vector<uint8_t>& Luma(GamutScratch::Rows& r) { return r.luma8; }
  static std::vector<uint8_t>& Cb(GamutScratch::Rows& r) { return r.cb8; }
  static std::vector<uint8_t>& Cr(GamutScratch::Rows& r) { return r.cr8; }
};

template <typename Code>
void LimitPlanes(const PictureBytes& picture, const GamutRule& rule, GamutScratch::Rows& s,
                 const GamutRowKernels& kernels, GamutOutcome& outcome) {
  using Rooms = CodeRooms<Code>;
  const PictureShape& p = picture.shape;
  // The two kernels have different pointer types, so if constexpr must discard one branch for the
  // lambda to have a single return type.
  const auto flagRow = [&] {
    if constexpr (sizeof(Code) == 1) {
      return kernels.flag8;
    } else {
      return kernels.flag16;
    }
  }();
  const auto chromaRow = [&] {
    if constexpr (sizeof(Code) == 1) {
      return kernels.chroma8;
    } else {
      return kernels.chroma16;
    }
  }();
  const size_t width = static_cast<size_t>(p.width);
  const size_t padded = WholeVectors(width);
  const size_t words = (padded + 63) / 64;
  // Luma alone is handled as groups of one pixel: both shifts are 0 and each luma row counts as a
  // chroma row.
  const int shiftX = p.hasChroma ? p.chromaShiftX : 0;
  const int shiftY = p.hasChroma ? p.chromaShiftY : 0;
  const size_t chromaWidth = p.hasChroma ? static_cast<size_t>(p.planeWidth(1)) : width;
  const int32_t chromaRows = p.hasChroma ? p.planeHeight(1) : p.height;
  // Per chroma sample, as many as two pixels a sample read from them.
  const size_t samples = std::max(WholeVectors(chromaWidth), padded / 2 + kGamutLanes);
  // Luma alone: no colour for every pixel.
  s.amplitude.assign(samples, 0.0f);
  s.red.assign(samples, 0.0f);
  s.blue.assign(samples, 0.0f);
  // The flag kernels read one chroma sample per pixel or per pair, so wider sharing is first
  // spread out to one entry per pixel.
  const bool perPixel = shiftX >= 2;
  if (perPixel) {
    s.pixelAmplitude.resize(padded);
    s.pixelRed.resize(padded);
    s.pixelBlue.resize(padded);
  }
  s.rowFlags.resize(words);
  s.groupFlags.resize(words);
  // Width 70 pads to 80 and needs 2 words; the last one keeps 70 % 64 = 6 bits, mask 0x3f. A full
  // last word is a case of its own, since (1 << 0) - 1 would clear it.
  const uint64_t lastWordMask = width % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (width % 64)) - 1;

  auto rowOf = [&](int plane, int32_t y) {
    return reinterpret_cast<Code*>(picture.planes[plane] +
                                   static_cast<size_t>(y) * picture.rowBytes[plane]);
  };
  // Takes the addresses of the float rows once, so those vectors must not be resized from here on.
  // The codes pointer is filled in for each luma row.
  const GamutRowOf<Code> rowShape{nullptr,
                                  perPixel ? s.pixelAmplitude.data() : s.amplitude.data(),
                                  perPixel ? s.pixelRed.data() : s.red.data(),
                                  perPixel ? s.pixelBlue.data() : s.blue.data(),
                                  padded,
                                  shiftX == 1};
  RepeatedGroups<Code> repeated;
  for (int32_t cy = 0; cy < chromaRows; ++cy) {
    Code* cbRow = p.hasChroma ? rowOf(1, cy) : nullptr;
    Code* crRow = p.hasChroma ? rowOf(2, cy) : nullptr;
    if (p.hasChroma) {
      chromaRow(rule.chroma, WholeRow<Code>(cbRow, chromaWidth, Rooms::Cb(s)),
                WholeRow<Code>(crRow, chromaWidth, Rooms::Cr(s)), WholeVectors(chromaWidth),
                s.amplitude.data(), s.red.data(), s.blue.data());
      if (perPixel) {
        for (size_t x = 0; x < padded; ++x) {
          // Width 10 at shift 2 has samples 0 to 2: pad pixel 15 is held to pixel 9, which reads 9
          // >> 2 = 2.
          const size_t c = std::min(x, width - 1) >> shiftX;
          s.pixelAmplitude[x] = s.amplitude[c];
          s.pixelRed[x] = s.red[c];
          s.pixelBlue[x] = s.blue[c];
        }
      }
    }
    const int32_t firstRow = cy << shiftY;
    // The last group may be short: height 5 at shift 1 leaves one row at cy 2.
    const int32_t rows = std::min(p.height - firstRow, int32_t{1} << shiftY);
    bool any = false;
    for (int32_t r = 0; r < rows; ++r) {
      GamutRowOf<Code> row = rowShape;
      row.codes = WholeRow<Code>(rowOf(0, firstRow + r), width, Rooms::Luma(s));
      if (!flagRow(rule.measure, row, s.rowFlags.data())) {
        continue;
      }
      s.rowFlags[words - 1] &= lastWordMask;  // the repeated pixels past the end
      // Cleared only at the first flagged row, so a chroma row with nothing outside skips this
      // work.
      if (!any) {
        std::fill(s.groupFlags.begin(), s.groupFlags.end(), uint64_t{0});
        any = true;
      }
      for (size_t w = 0; w < words; ++w) {
        s.groupFlags[w] |= s.rowFlags[w];
      }
    }
    if (!any) {
      continue;
    }
    // Bits come in ascending x, so the pixels of one group follow each other and comparing with
    // the previous group is enough. At shift 2, pixels 5 and 7 both give group 1, which is
    // corrected once.
    int64_t lastGroup = -1;
    for (size_t w = 0; w < words; ++w) {
      for (uint64_t bits = s.groupFlags[w]; bits != 0; bits &= bits - 1) {
        const size_t x = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
        const auto group = static_cast<int64_t>(x >> shiftX);
        if (group == lastGroup) {
          continue;
        }
        lastGroup = group;
        const int32_t firstColumn = static_cast<int32_t>(group << shiftX);
        GamutGroup<Code> g{{},
                           rows,
                           std::min(p.width - firstColumn, int32_t{1} << shiftX),
                           p.hasChroma ? cbRow + group : nullptr,
                           p.hasChroma ? crRow + group : nullptr};
        // These point into the picture itself, not the padded copy, so that corrections land
        // there. Every row of the group goes in, flagged or not, since all share the chroma
        // sample.
        for (int32_t r = 0; r < rows; ++r) {
          g.luma[r] = rowOf(0, firstRow + r) + firstColumn;
        }
        repeated.Correct(rule, g, outcome);
      }
    }
  }
}

}  // namespace

GamutOutcome LimitGamut(const PictureBytes& picture, const GamutLimits& limits,
                        GamutScratch& scratch, InstructionSet set) {
  const PictureShape& p = picture.shape;
  if (!GamutTakes(p, picture.sampleBytes)) {
    throw ToolError("the gamut stage takes Y'CbCr pictures of 8..16-bit samples only (" +
                    std::to_string(p.bitDepth) + "-bit " +
                    (p.family == SampleFamily::kRgb ? "R'G'B'" : "Y'CbCr") + " given)");
  }
  GamutOutcome outcome;
  outcome.pixels = static_cast<uint64_t>(p.width) * static_cast<uint64_t>(p.height);
  // Comes before the plane check, so an empty picture may have null planes.
  if (p.width == 0 || p.height == 0) {
    return outcome;
  }
  if (!HasItsPlanes(picture)) {
    throw ToolError("the gamut stage was handed a picture without all of its planes");
  }
  const GamutRule rule = GamutRuleFor(p, limits);
  const GamutRowKernels kernels = kRowKernels.For(set)();
  if (picture.sampleBytes == 1) {
    LimitPlanes<uint8_t>(picture, rule, scratch.rows(), kernels, outcome);
  } else {
    LimitPlanes<uint16_t>(picture, rule, scratch.rows(), kernels, outcome);
  }
  return outcome;
}

}  // namespace vltool
