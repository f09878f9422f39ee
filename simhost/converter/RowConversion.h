// Row conversion between any two of the eight layouts, one function per pair,
// chosen once per call from a table so the pixel loop carries no switch.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "simhost/converter/PixelCodec.h"
#include "simhost/converter/PixelFormatTraits.h"

namespace vl::converter {

// Converts `count` pixels. The rows must not overlap, except that a row may
// be converted onto itself between two layouts of the same size.
using ConvertRowFunction = void (*)(const unsigned char* src, unsigned char* dst,
                                    std::size_t count) noexcept;

template <std::size_t kSrc, std::size_t kDst>
void ConvertRowAs(const unsigned char* src, unsigned char* dst, std::size_t count) noexcept {
  constexpr std::size_t kSrcBytes = kPixelFormats[kSrc].bytesPerPixel;
  constexpr std::size_t kDstBytes = kPixelFormats[kDst].bytesPerPixel;
  if constexpr (kSrc == kDst) {
    // Same layout: the bytes as they are (memmove, since a row may be itself).
    std::memmove(dst, src, count * kSrcBytes);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      PackPixel<kDst>(UnpackPixel<kSrc>(src + i * kSrcBytes), dst + i * kDstBytes);
    }
  }
}

namespace detail {

template <std::size_t kSrc, std::size_t... kDst>
constexpr std::array<ConvertRowFunction, kPixelFormatCount> RowFunctionsFrom(
    std::index_sequence<kDst...>) {
  return {ConvertRowAs<kSrc, kDst>...};
}

template <std::size_t... kSrc>
constexpr std::array<std::array<ConvertRowFunction, kPixelFormatCount>, kPixelFormatCount>
RowFunctionTable(std::index_sequence<kSrc...>) {
  return {RowFunctionsFrom<kSrc>(std::make_index_sequence<kPixelFormatCount>{})...};
}

}  // namespace detail

// Indexed by [source][destination], positions in kPixelFormats.
inline constexpr std::array<std::array<ConvertRowFunction, kPixelFormatCount>, kPixelFormatCount>
    kConvertRowFunctions = detail::RowFunctionTable(std::make_index_sequence<kPixelFormatCount>{});

}  // namespace vl::converter
