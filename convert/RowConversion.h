// Row conversion between any two of the eight layouts, one function per pair,
// chosen once per call from a table so the pixel loop carries no switch.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "convert/PixelCodec.h"
#include "convert/PixelFormatTraits.h"
#include "convert/RowConversionSse2.h"

namespace vl::converter {

// Converts `count` pixels from `src` to `dst`; the two rows do not overlap.
using ConvertRowFunction = void (*)(const unsigned char* src, unsigned char* dst,
                                    std::size_t count) noexcept;

// The straightforward conversion, one pixel after the other.
template <std::size_t kSrc, std::size_t kDst>
void ConvertRowByPixels(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  constexpr std::size_t kSrcBytes = kPixelFormats[kSrc].bytesPerPixel;
  constexpr std::size_t kDstBytes = kPixelFormats[kDst].bytesPerPixel;
  for (std::size_t i = 0; i < count; ++i) {
    PackPixel<kDst>(UnpackPixel<kSrc>(src + i * kSrcBytes), dst + i * kDstBytes);
  }
}

// Pixels per block of the block conversion: its buffers (at most 20 KiB, on
// the stack of a caller that may already hold a 256 KiB scratch row) stay in
// the first-level cache. Every block is converted whole (a short last
// block is padded with zeros and only its pixels are stored), so each loop
// has a fixed count the compiler vectorizes without a scalar tail.
inline constexpr std::size_t kConvertBlockPixels = 128;

// The same conversion in blocks: samples are decoded into four float planes,
// bounded for an integer layout, encoded, rounded plane by plane and
// interleaved. Each step is a plain loop over local arrays that the compiler
// vectorizes (a select followed by arithmetic in one loop would keep it from
// doing so, and so would rounding straight into interleaved narrow samples);
// per pixel they make exactly the operations of ConvertRowByPixels, in its
// order.
template <std::size_t kSrc, std::size_t kDst>
void ConvertRowInBlocks(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  using SrcSample = SampleStorage<kPixelFormats[kSrc].sample>;
  using DstSample = SampleStorage<kPixelFormats[kDst].sample>;
  constexpr std::size_t kSrcBytes = kPixelFormats[kSrc].bytesPerPixel;
  constexpr std::size_t kDstBytes = kPixelFormats[kDst].bytesPerPixel;

  alignas(64) float plane[4][kConvertBlockPixels];
  alignas(64) SrcSample loaded[4 * kConvertBlockPixels];
  alignas(64) DstSample quantized[4][kConvertBlockPixels];
  alignas(64) DstSample stored[4 * kConvertBlockPixels];
  for (std::size_t start = 0; start < count; start += kConvertBlockPixels) {
    const std::size_t n = count - start < kConvertBlockPixels ? count - start : kConvertBlockPixels;
    std::memcpy(loaded, src + start * kSrcBytes, n * kSrcBytes);
    if (n < kConvertBlockPixels) {
      std::memset(loaded + 4 * n, 0, (kConvertBlockPixels - n) * kSrcBytes);
    }
    for (std::size_t i = 0; i < kConvertBlockPixels; ++i) {
      const WorkingSample w = DecodeSamples<kSrc>(
          static_cast<float>(loaded[4 * i]), static_cast<float>(loaded[4 * i + 1]),
          static_cast<float>(loaded[4 * i + 2]), static_cast<float>(loaded[4 * i + 3]));
      plane[0][i] = w.v;
      plane[1][i] = w.u;
      plane[2][i] = w.y;
      plane[3][i] = w.a;
    }
    if constexpr (kIsIntegerLayout<kDst>) {
      for (std::size_t i = 0; i < kConvertBlockPixels; ++i) {
        const WorkingSample b =
            BoundForLayout<kDst>({plane[0][i], plane[1][i], plane[2][i], plane[3][i]});
        plane[0][i] = b.v;
        plane[1][i] = b.u;
        plane[2][i] = b.y;
        plane[3][i] = b.a;
      }
    }
    for (std::size_t i = 0; i < kConvertBlockPixels; ++i) {
      EncodeSamples<kDst>({plane[0][i], plane[1][i], plane[2][i], plane[3][i]}, plane[0][i],
                          plane[1][i], plane[2][i], plane[3][i]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t i = 0; i < kConvertBlockPixels; ++i) {
        quantized[k][i] = StoreSample<DstSample>(plane[k][i]);
      }
    }
    for (std::size_t i = 0; i < kConvertBlockPixels; ++i) {
      stored[4 * i] = quantized[0][i];
      stored[4 * i + 1] = quantized[1][i];
      stored[4 * i + 2] = quantized[2][i];
      stored[4 * i + 3] = quantized[3][i];
    }
    std::memcpy(dst + start * kDstBytes, stored, n * kDstBytes);
  }
}

// What ConvertImage runs for a pair: a byte copy for the same layout
// (nothing goes through a matrix; memmove, so even a row given as its own
// destination is sound), otherwise the SSE2 conversion where there is SSE2
// (every x86-64) and the block conversion elsewhere.
template <std::size_t kSrc, std::size_t kDst>
void ConvertRowAs(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  if constexpr (kSrc == kDst) {
    std::memmove(dst, src, count * kPixelFormats[kSrc].bytesPerPixel);
  } else {
#if defined(__SSE2__)
    ConvertRowSse2<kSrc, kDst>(src, dst, count);
#else
    ConvertRowInBlocks<kSrc, kDst>(src, dst, count);
#endif
  }
}

namespace detail {

template <template <std::size_t, std::size_t> class Row, std::size_t kSrc, std::size_t... kDst>
constexpr std::array<ConvertRowFunction, kPixelFormatCount> RowFunctionsFrom(
    std::index_sequence<kDst...>) {
  return {Row<kSrc, kDst>::kFunction...};
}

template <template <std::size_t, std::size_t> class Row, std::size_t... kSrc>
constexpr std::array<std::array<ConvertRowFunction, kPixelFormatCount>, kPixelFormatCount>
RowFunctionTable(std::index_sequence<kSrc...>) {
  return {RowFunctionsFrom<Row, kSrc>(std::make_index_sequence<kPixelFormatCount>{})...};
}

template <std::size_t kSrc, std::size_t kDst>
struct Selected {
  static constexpr ConvertRowFunction kFunction = ConvertRowAs<kSrc, kDst>;
};

template <std::size_t kSrc, std::size_t kDst>
struct ByPixels {
  static constexpr ConvertRowFunction kFunction = ConvertRowByPixels<kSrc, kDst>;
};

template <std::size_t kSrc, std::size_t kDst>
struct InBlocks {
  static constexpr ConvertRowFunction kFunction = ConvertRowInBlocks<kSrc, kDst>;
};

}  // namespace detail

using ConvertRowTable =
    std::array<std::array<ConvertRowFunction, kPixelFormatCount>, kPixelFormatCount>;

// Indexed by [source][destination], positions in kPixelFormats.
inline constexpr ConvertRowTable kConvertRowFunctions =
    detail::RowFunctionTable<detail::Selected>(std::make_index_sequence<kPixelFormatCount>{});

// The pixel-at-a-time conversions, for tests that hold the faster ones to
// them.
inline constexpr ConvertRowTable kConvertRowByPixelsFunctions =
    detail::RowFunctionTable<detail::ByPixels>(std::make_index_sequence<kPixelFormatCount>{});

// The plain block conversions (what ConvertImage runs without SSE2), for
// tests that hold them to the pixel-at-a-time ones on every machine.
inline constexpr ConvertRowTable kConvertRowInBlocksFunctions =
    detail::RowFunctionTable<detail::InBlocks>(std::make_index_sequence<kPixelFormatCount>{});

}  // namespace vl::converter
