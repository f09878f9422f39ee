// One sample at a time, for code outside the converter that keeps samples of
// its own (the planar limiter): integer codes of any depth on the converter's
// scales, to and from the unit values of the working layout, and the
// converter's one rounding back to a code. The pixel codec (PixelCodec.h) is
// built on these, so a sample converted here gets the converter's bits.
#pragma once

#include "convert/ColourMatrices.h"
#include "convert/SampleQuantize.h"

namespace vl::converter {

// Integer code values of a layout's scale: code = offset + range x unit value.
struct CodeScale {
  float lumaOffset;
  float lumaRange;
  float chromaOffset;
  float chromaRange;
  float fullRange;  // RGB and alpha: code = fullRange x unit value
};

// The scale of integer samples of `bits` bits (8 to 16): limited range
// (studio levels) Y 16..235 and Cb, Cr 16..240 around 128 at 8 bits, times
// 2^(bits - 8); full range 0..2^bits - 1. Every power of two scales exactly,
// so a sample means the same value at every depth.
constexpr CodeScale IntegerCodeScale(int bits) {
  const float unit = static_cast<float>(1u << (bits - 8));
  return {16.0f * unit, 219.0f * unit, 128.0f * unit, 224.0f * unit,
          static_cast<float>((1u << bits) - 1u)};
}

// Limited-range codes to unit values and back, one component at a time: Y'
// to 0..1, Cb and Cr to -0.5..0.5. Unit values to codes are not yet rounded.
template <typename T>
[[gnu::always_inline]] inline T LumaCodeToUnit(T code, const CodeScale& scale) noexcept {
  return QuotientByConstant(code - scale.lumaOffset, scale.lumaRange);
}
template <typename T>
[[gnu::always_inline]] inline T ChromaCodeToUnit(T code, const CodeScale& scale) noexcept {
  return QuotientByConstant(code - scale.chromaOffset, scale.chromaRange);
}
template <typename T>
[[gnu::always_inline]] inline T UnitToLumaCode(T unit, const CodeScale& scale) noexcept {
  return unit * scale.lumaRange + scale.lumaOffset;
}
template <typename T>
[[gnu::always_inline]] inline T UnitToChromaCode(T unit, const CodeScale& scale) noexcept {
  return unit * scale.chromaRange + scale.chromaOffset;
}

// Bounds a working value headed for an integer layout. Beyond 1e30 every
// code saturates anyway; bounding there keeps infinities out of the matrices,
// where inf - inf would turn a clamp into NaN. NaN stays NaN (and becomes 0).
// CodecLanes.h has the same for a register of values at once.
[[gnu::always_inline]] inline float BoundForIntegerOutput(float value) noexcept {
  constexpr float kLimit = 1e30f;
  value = value > kLimit ? kLimit : value;
  return value < -kLimit ? -kLimit : value;
}

}  // namespace vl::converter
