// The host pixel formats the renderer accepts, in the order it lists them,
// with the bytes one pixel takes in each.
#pragma once

#include <array>
#include <cstdint>

#include "host/PixelFormatCodes.h"

struct RenderPixelFormat {
  uint32_t code;
  int32_t bytesPerPixel;
};

inline constexpr std::array<RenderPixelFormat, 8> kRenderPixelFormats = {{
    {kPixelFormatBgra32f, 16},     // "BGra"
    {kPixelFormatBgra16, 8},       // "Bgra"
    {kPixelFormatBgra8, 4},        // "bgra"
    {kPixelFormatVuya32f, 16},     // "VUya"
    {kPixelFormatVuya709f32, 16},  // "vUYa"
    {kPixelFormatVuya16, 8},       // "Vuya"
    {kPixelFormatVuya8, 4},        // "vuya"
    {kPixelFormatVuya709u8, 4},    // "VUYA"
}};

// Bytes per pixel of `code`, or 0 for a code outside the eight.
constexpr int32_t RenderPixelBytes(uint32_t code) noexcept {
  for (const RenderPixelFormat& format : kRenderPixelFormats) {
    if (format.code == code) {
      return format.bytesPerPixel;
    }
  }
  return 0;
}

constexpr bool IsRenderPixelFormat(uint32_t code) noexcept {
  return RenderPixelBytes(code) != 0;
}
