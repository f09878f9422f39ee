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
WideRowFunction ConvertRowAvx512FFor(std::size_t src, std::size_t dst) noexcept;

// The conversions that AVX-512BW's byte shuffles and saturating packs make
// faster (8-bit RGB both ways, 16-bit RGB on the way out), or null for a
// pair without one; the processor must have AVX-512F and AVX-512BW.
WideRowFunction ConvertRowAvx512BwFor(std::size_t src, std::size_t dst) noexcept;

// What ConvertImage runs on AVX-512: the AVX-512BW conversion where there
// is one and the processor has the set, the AVX-512F one otherwise.
WideRowFunction ConvertRowAvx512For(std::size_t src, std::size_t dst) noexcept;

// QuotientByConstant as those conversions compute it, on `count` floats (a
// multiple of 16), for the test that holds it to the division on every float.
void QuotientsByConstantAvx2(const float* x, float* quotients, std::size_t count,
                             float divisor) noexcept;
void QuotientsByConstantAvx512(const float* x, float* quotients, std::size_t count,
                               float divisor) noexcept;

// The same on AVX-512 as decoding integer RGB computes it, where no operand
// lies below 2^-87 other than zero (RowConversionLanes.h); the test holds it to
// the division on every other float.
void QuotientsByConstantOfNonTinyAvx512(const float* x, float* quotients, std::size_t count,
                                        float divisor) noexcept;

// QuotientOfCode of CodeQuotient.h as those conversions compute it, on
// `count` codes of d's range (a multiple of 16), for the test that holds it
// to the division on every code.
struct CodeDivisor;
void QuotientsOfCodesAvx2(const float* codes, float* quotients, std::size_t count,
                          const CodeDivisor& d) noexcept;
void QuotientsOfCodesAvx512(const float* codes, float* quotients, std::size_t count,
                            const CodeDivisor& d) noexcept;

}  // namespace vl::converter
