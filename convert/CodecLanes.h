// The float arithmetic of the pixel codec on any of the instruction sets'
// lanes (isa/Avx2Lanes.h, isa/Avx512Lanes.h): every operator is one IEEE
// single-precision instruction per lane, so the codec written for float
// gives, run on CodecLanes, per lane the bits the scalar codec gives. Used
// only in the kernel file built for the lanes' instruction set.
#pragma once

namespace vl::converter {

template <class L>
struct CodecLanes {
  typename L::F value;
};

template <class L>
inline CodecLanes<L> operator+(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Add(a.value, b.value)};
}
template <class L>
inline CodecLanes<L> operator-(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Sub(a.value, b.value)};
}
template <class L>
inline CodecLanes<L> operator*(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Mul(a.value, b.value)};
}
template <class L>
inline CodecLanes<L> operator/(CodecLanes<L> a, CodecLanes<L> b) noexcept {
  return {L::Div(a.value, b.value)};
}
// Negation flips the sign bit, as the scalar negation does.
template <class L>
inline CodecLanes<L> operator-(CodecLanes<L> a) noexcept {
  return {L::Neg(a.value)};
}

// A float operand stays on its side: the operand order of the scalar code
// is kept.
template <class L>
inline CodecLanes<L> operator+(CodecLanes<L> a, float b) noexcept {
  return {L::Add(a.value, L::Set(b))};
}
template <class L>
inline CodecLanes<L> operator-(CodecLanes<L> a, float b) noexcept {
  return {L::Sub(a.value, L::Set(b))};
}
template <class L>
inline CodecLanes<L> operator*(CodecLanes<L> a, float b) noexcept {
  return {L::Mul(a.value, L::Set(b))};
}
template <class L>
inline CodecLanes<L> operator/(CodecLanes<L> a, float b) noexcept {
  return {L::Div(a.value, L::Set(b))};
}
template <class L>
inline CodecLanes<L> operator*(float a, CodecLanes<L> b) noexcept {
  return {L::Mul(L::Set(a), b.value)};
}
template <class L>
inline CodecLanes<L>& operator*=(CodecLanes<L>& a, float b) noexcept {
  return a = a * b;
}

// IntegerCodeToUnit of PixelCodec.h, without a single-precision division:
// the code times the divisor's reciprocal in double precision, rounded once
// to single, is the correctly rounded quotient for every integer code of
// every scale the library has (8 and 16 bits, full and limited range; a test
// converts every code). Only ever given integer codes, less integer offsets.
template <class L>
inline CodecLanes<L> IntegerCodeToUnit(CodecLanes<L> code, float divisor) noexcept {
  return {L::TimesInDouble(code.value, 1.0 / static_cast<double>(divisor))};
}

// BoundForIntegerOutput of PixelCodec.h: with the limit first, Min and Max
// are exactly the scalar version's two selects, NaN included.
template <class L>
inline CodecLanes<L> BoundForIntegerOutput(CodecLanes<L> value) noexcept {
  constexpr float kLimit = 1e30f;
  const typename L::F upper = L::Min(L::Set(kLimit), value.value);  // value > L ? L : value
  return {L::Max(L::Set(-kLimit), upper)};                          // upper < -L ? -L : upper
}

}  // namespace vl::converter
