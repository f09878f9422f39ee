// The host pixel formats the renderer accepts, in the order it lists them,
// with the bytes one pixel takes in each: both from the table of the eight
// layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/PixelFormatTraits.h"

struct RenderPixelFormat {
  uint32_t code;
  int32_t bytesPerPixel;
};

// Bytes per pixel of `code`, or 0 for a code outside the eight.
constexpr int32_t RenderPixelBytes(uint32_t code) noexcept {
  return static_cast<int32_t>(vl::converter::BytesPerPixelOf(code));
}

constexpr bool IsRenderPixelFormat(uint32_t code) noexcept {
  return RenderPixelBytes(code) != 0;
}

inline constexpr std::array<RenderPixelFormat, 8> kRenderPixelFormats = [] {
  constexpr auto kCodes =
      vl::converter::CodesInOrder(&vl::converter::PixelFormatTraits::rendererOrder);
  std::array<RenderPixelFormat, 8> formats{};
  for (std::size_t i = 0; i < formats.size(); ++i) {
    formats[i] = {kCodes[i], RenderPixelBytes(kCodes[i])};
  }
  return formats;
}();
