// The pixel formats global setup declares to the host, in declaration order.
#pragma once

#include <array>
#include <cstdint>

#include "host/PixelFormatCodes.h"

inline constexpr std::array<uint32_t, 8> kDeclaredPixelFormats = {
    kPixelFormatBgra32f,     // "BGra"
    kPixelFormatVuya32f,     // "VUya", the working layout first among the Y'CbCr ones
    kPixelFormatVuya709f32,  // "vUYa"
    kPixelFormatBgra16,      // "Bgra"
    kPixelFormatVuya16,      // "Vuya"
    kPixelFormatBgra8,       // "bgra"
    kPixelFormatVuya8,       // "vuya"
    kPixelFormatVuya709u8,   // "VUYA"
};
