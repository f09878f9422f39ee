#include "tools/planar/ReadBand.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "tools/planar/BandLayout.h"
#include "tools/planar/ChromaChoice.h"
#include "tools/planar/ReadBand8.h"
#include "tools/planar/WorkingSamples.h"

namespace vltool::detail {

namespace {

// The pixels of one row that the module changed (`changed` marks them),
// decoded into c0, c1, c2 (memory order); the others are left undefined
// there. A row with many changes is decoded whole; a few are decoded one by
// one with the same steps. Returns how many changed.
template <Storage kStorage, bool kRgb>
int32_t DecodeChangedPixels(const unsigned char* before, const unsigned char* after, int32_t width,
                            const FloatCodes& codes, const BandKernels& kernels, uint16_t* c0,
                            uint16_t* c1, uint16_t* c2, uint8_t* changed) {
  constexpr size_t kBytes = PixelBytes(kStorage);
  if (std::memcmp(before, after, static_cast<size_t>(width) * kBytes) == 0) {
    return 0;  // legal footage: most rows come back as they went
  }
  const FrameKernels& frames = kernels.frames;
  int32_t count = 0;
  if constexpr (kStorage == Storage::k8) {
    count = frames.markChanged8BitPixels(before, after, width, changed);
  } else if constexpr (kStorage == Storage::k16) {
    count = frames.markChanged16BitPixels(before, after, width, changed);
  } else {
    count = kernels.markChangedFloatPixels(before, after, width, changed);
  }
  auto decode = [&](int32_t from, int32_t pixels) {
    const unsigned char* in = after + static_cast<size_t>(from) * kBytes;
    if constexpr (kStorage == Storage::k8) {
      frames.decodeRow8(in, pixels, c0 + from, c1 + from, c2 + from);
    } else if constexpr (kStorage == Storage::k16) {
      frames.decodeRow16(in, pixels, c0 + from, c1 + from, c2 + from);
    } else {
      frames.decodeFloatRow[kRgb ? 1 : 0](in, pixels, codes, c0 + from, c1 + from, c2 + from);
    }
  };
  if (count > width / 8) {
    decode(0, width);
  } else if (count > 0) {
    // A few: each on its own, the same steps as the whole row's tail.
    constexpr auto kMarks = static_cast<int32_t>(kRun);
    for (int32_t from = 0; from < width; from += kMarks) {
      const int32_t to = std::min(from + kMarks, width);
      if (to - from == kMarks && NoneMarked(changed + from)) {
        continue;
      }
      for (int32_t i = from; i < to; ++i) {
        if (changed[i] != 0) {
          decode(i, 1);
        }
      }
    }
  }
  return count;
}

// The general way back, one band: rows whose chroma is their own (RGB, 4:4:4,
// mono), or chroma groups of rows sharing a chroma row.
template <Storage kStorage, bool kRgb, typename Samples>
class BandReader {
 public:
  BandReader(const PictureBytes& picture, int32_t first, int32_t rows, const BandKernels& kernels,
             BandState& state)
      : picture_(picture),
        shape_(picture.shape),
        kernels_(kernels),
        state_(state),
        scale_(ScaleOf(picture.shape.bitDepth)),
        codes_(FloatCodesOf(picture.shape)),
        width_(static_cast<size_t>(picture.shape.width)),
        first_(first),
        end_(first + rows),
        planes_(LayoutPlanes(picture.shape.family)) {
    state.row.resize(3 * width_);
    c0_ = state.row.data();
    c1_ = c0_ + width_;
    c2_ = c1_ + width_;
    state.changed.resize(width_);
    changed_ = state.changed.data();
  }

  // Every row of the band on its own: each sample its own pixel's result.
  uint64_t ReadOwnChroma() {
    state_.moved.resize(width_);
    uint8_t* differs = state_.moved.data();
    const int count = shape_.hasChroma ? 3 : 1;
    uint64_t moved = 0;
    for (int32_t y = first_; y < end_; ++y) {
      if (DecodeRowAt(y) == 0) {
        continue;
      }
      std::fill(differs, differs + width_, uint8_t{0});
      const std::array<const uint16_t*, 3> samples{c0_, c1_, c2_};
      for (int k = 3 - count; k < 3; ++k) {
        kernels_.ForSamples<Samples>().takeChanged(changed_, samples[k], shape_.width,
                                                   PlaneRow(picture_, planes_[k], y), differs);
      }
      moved += kernels_.countMarks(differs, width_);
    }
    return moved;
  }

  // Chroma groups of rows: each pixel's luma its own result, each chroma
  // sample its group's choice.
  uint64_t ReadSharedChroma() {
    chromaWidth_ = shape_.planeWidth(1);
    groupHeight_ = 1 << shape_.chromaShiftY;
    const auto samples = static_cast<size_t>(chromaWidth_);
    state_.chroma.magnitude.resize(samples);
    state_.chroma.pair.resize(samples);
    state_.chroma.changedPixel.resize(samples);
    state_.chroma.keptPixel.resize(samples);
    // Per group: which luma samples took a new value, row by row, then which
    // chroma samples did.
    state_.moved.resize(static_cast<size_t>(groupHeight_) * width_ + samples);
    uint64_t moved = 0;
    for (int32_t cy = first_ >> shape_.chromaShiftY; cy * groupHeight_ < end_; ++cy) {
      const int32_t yBegin = cy * groupHeight_;
      const int32_t yEnd = std::min(end_, yBegin + groupHeight_);
      if (!TakeGroupLuma(yBegin, yEnd)) {
        continue;  // every group keeps its samples
      }
      TakeGroupChroma(yBegin);
      moved += CountGroupPixels(yBegin, yEnd);
    }
    return moved;
  }

 private:
  int32_t DecodeRowAt(int32_t y) {
    const size_t at = static_cast<size_t>(y - first_) * state_.output.rowBytes();
    return DecodeChangedPixels<kStorage, kRgb>(state_.input.pixels.data() + at,
                                               state_.output.pixels.data() + at, shape_.width,
                                               codes_, kernels_, c0_, c1_, c2_, changed_);
  }

  uint8_t* LumaMoved(int32_t y, int32_t yBegin) {
    return state_.moved.data() + static_cast<size_t>(y - yBegin) * width_;
  }
  uint8_t* ChromaMoved() {
    return state_.moved.data() + static_cast<size_t>(groupHeight_) * width_;
  }

  ChoiceRowView Choices() {
    ChoiceRow& row = state_.chroma;
    return {row.magnitude.data(), row.pair.data(), row.changedPixel.data(), row.keptPixel.data()};
  }

  // The group's rows: each changed pixel takes its luma and offers its chroma
  // to its chroma sample's choice. The choices are made ready at the group's
  // first changed row, so a group of rows that all came back as they went
  // costs nothing more; false for such a group.
  bool TakeGroupLuma(int32_t yBegin, int32_t yEnd) {
    ChoiceRow& choices = state_.chroma;
    const float neutral = static_cast<float>(scale_.neutral);
    bool started = false;
    bool keptRow = false;  // a row before that came back as it went
    for (int32_t y = yBegin; y < yEnd; ++y) {
      uint8_t* lumaMoved = LumaMoved(y, yBegin);
      std::fill(lumaMoved, lumaMoved + width_, uint8_t{0});
      if (DecodeRowAt(y) == 0) {
        if (started) {
          std::fill(choices.keptPixel.begin(), choices.keptPixel.end(), uint8_t{1});
        }
        keptRow = true;
        continue;
      }
      if (!started) {
        std::fill(choices.magnitude.begin(), choices.magnitude.end(),
                  static_cast<uint32_t>(kNoChoice >> 32));
        std::fill(choices.pair.begin(), choices.pair.end(), static_cast<uint32_t>(kNoChoice));
        std::fill(choices.changedPixel.begin(), choices.changedPixel.end(), uint8_t{0});
        std::fill(choices.keptPixel.begin(), choices.keptPixel.end(),
                  static_cast<uint8_t>(keptRow ? 1 : 0));
        started = true;
      }
      // Each pixel its own luma result.
      kernels_.ForSamples<Samples>().takeChanged(changed_, c2_, shape_.width,
                                                 PlaneRow(picture_, 0, y), lumaMoved);
      kernels_.chroma.offerRow(changed_, c0_, c1_, shape_.width, shape_.chromaShiftX, neutral,
                               Choices());
    }
    return started;
  }

  // Each chroma sample of the group's row takes its choice; one none of whose
  // pixels changed keeps its samples, and one with a pixel that kept its own
  // counts those samples among the candidates.
  void TakeGroupChroma(int32_t yBegin) {
    kernels_.ForSamples<Samples>().takeChoices(Choices(), chromaWidth_,
                                               static_cast<float>(scale_.neutral),
                                               PlaneRow(picture_, 2, yBegin),
                                               PlaneRow(picture_, 1, yBegin), ChromaMoved());
  }

  // The group's pixels whose luma or covering chroma moved.
  uint64_t CountGroupPixels(int32_t yBegin, int32_t yEnd) {
    return kernels_.chroma.countGroupPixels(LumaMoved(yBegin, yBegin), yEnd - yBegin,
                                            ChromaMoved(), shape_.width, shape_.chromaShiftX);
  }

  const PictureBytes& picture_;
  const PictureShape& shape_;
  const BandKernels& kernels_;
  BandState& state_;
  const DepthScale scale_;
  const FloatCodes codes_;
  const size_t width_;
  const int32_t first_;
  const int32_t end_;
  const std::array<int, 3> planes_;
  uint16_t* c0_ = nullptr;  // one rendered row's samples, memory order
  uint16_t* c1_ = nullptr;
  uint16_t* c2_ = nullptr;
  uint8_t* changed_ = nullptr;  // which of its pixels the module changed
  int32_t chromaWidth_ = 0;
  int32_t groupHeight_ = 1;
};

}  // namespace

uint64_t ReadBand(const PictureBytes& picture, int32_t first, int32_t rows, bool quickBytes,
                  const BandKernels& kernels, BandState& state) {
  const PictureShape& shape = picture.shape;
  if (quickBytes && shape.bitDepth == 8 && shape.family == SampleFamily::kYCbCr &&
      SamplesFitAByte(picture, first, rows, kernels)) {
    return ReadBand8(picture, first, rows, kernels, state);
  }
  const bool shared = shape.hasChroma && (shape.chromaShiftX != 0 || shape.chromaShiftY != 0);
  return Dispatch(picture, [&]<Storage kStorage, bool kRgb, typename Samples>() {
    BandReader<kStorage, kRgb, Samples> reader(picture, first, rows, kernels, state);
    return kRgb || !shared ? reader.ReadOwnChroma() : reader.ReadSharedChroma();
  });
}

}  // namespace vltool::detail
