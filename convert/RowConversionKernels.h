// The row conversions built for the wider instruction sets, each in a file
// of its own with its own target flags; ConvertImage picks one per call.
#pragma once

#include <cstddef>

namespace vl::converter {

using WideRowFunction = void (*)(const unsigned char* src, unsigned char* dst,
                                 std::size_t count) noexcept;

// The conversion from layout `src` to layout `dst` (positions in
// kPixelFormats, different from each other) on AVX2 or AVX-512F; the
// processor must have the set.
WideRowFunction ConvertRowAvx2For(std::size_t src, std::size_t dst) noexcept;
WideRowFunction ConvertRowAvx512For(std::size_t src, std::size_t dst) noexcept;

}  // namespace vl::converter
