// The float arithmetic of the pixel codec on any of the instruction sets'
// lanes (isa/Sse2Lanes.h, isa/Avx2Lanes.h, isa/Avx512Lanes.h): every
// operator is one IEEE single-precision instruction per lane, so the codec
// written for float gives, run on CodecLanes, per lane the bits the scalar
// codec gives. Used only where the lanes' instruction set is built for (the
// x86-64 baseline for SSE2, a kernel file of its own for the wider ones).
#pragma once

#include "convert/CodeQuotient.h"

namespace vl::converter {

template <class L>
struct CodecLanes {
  typename L::F value;
};

template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator+(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Add(a.value, b.value)};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator-(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Sub(a.value, b.value)};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator*(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Mul(a.value, b.value)};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator/(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Div(a.value, b.value)};
}
// Negation flips the sign bit, as the scalar negation does.
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator-(CodecLanes<L> a) noexcept {
  return {L::Neg(a.value)};
}

// A float operand stays on its side: the operand order of the scalar code
// is kept.
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator+(CodecLanes<L> a, float b) noexcept {
  return {L::Add(a.value, L::Set(b))};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator-(CodecLanes<L> a, float b) noexcept {
  return {L::Sub(a.value, L::Set(b))};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator*(CodecLanes<L> a, float b) noexcept {
  return {L::Mul(a.value, L::Set(b))};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator/(CodecLanes<L> a, float b) noexcept {
  return {L::Div(a.value, L::Set(b))};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> operator*(float a, CodecLanes<L> b) noexcept {
  return {L::Mul(L::Set(a), b.value)};
}
template <class L>
[[gnu::always_inline]] inline CodecLanes<L>& operator*=(CodecLanes<L>& a, float b) noexcept {
  return a = a * b;
}

// QuotientByConstant of ColourMatrices.h, as the lanes compute it
// (L::QuotientByConstant): the division on AVX2; on AVX-512, where the
// divisions bound these conversions, x times the divisor's reciprocal split
// into two singles in one fused step, and for a group holding a magnitude
// below 2^-87 (other than zero) x widened to double, times the reciprocal,
// rounded once. For each of the library's twelve divisors (the factors and
// kg of both luma weights, 255, 219, 224, 65535, 56064 and 57344) that is
// the correctly rounded quotient of every one of the 2^32 floats, NaN,
// infinities and subnormals included (under the default rounding and no
// flushing); a test checks every float on every path. Another divisor needs
// that test first.
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> QuotientByConstant(CodecLanes<L> x,
                                                               float divisor) noexcept {
  return {L::QuotientByConstant(x.value, divisor)};
}

// QuotientOfCode of CodeQuotient.h on the lanes. Where the quotient is split,
// code x high is exact, so adding code x low to it rounds once either way:
// L::ExactProductPlus may fuse the two.
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> QuotientOfCode(CodecLanes<L> code,
                                                           const CodeDivisor& d) noexcept {
  if (d.split) {
    return {L::ExactProductPlus(code.value, L::Set(d.high), L::Mul(code.value, L::Set(d.low)))};
  }
  return QuotientByConstant(code, d.divisor);
}

// BoundForIntegerOutput of PixelCodec.h: with the limit first, Min and Max
// are exactly the scalar version's two selects, NaN included.
template <class L>
[[gnu::always_inline]] inline CodecLanes<L> BoundForIntegerOutput(CodecLanes<L> value) noexcept {
  constexpr float kLimit = 1e30f;
  const typename L::F upper = L::Min(L::Set(kLimit), value.value);  // value > L ? L : value
  return {L::Max(L::Set(-kLimit), upper)};                          // upper < -L ? -L : upper
}

}  // namespace vl::converter
