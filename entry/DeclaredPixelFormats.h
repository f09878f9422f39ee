// The pixel formats global setup declares to the host, in declaration order,
// as the table of the eight layouts orders them.
#pragma once

#include <array>
#include <cstdint>

#include "convert/PixelFormatTraits.h"

inline constexpr std::array<uint32_t, 8> kDeclaredPixelFormats =
    vl::converter::CodesInOrder(&vl::converter::PixelFormatTraits::declarationOrder);
