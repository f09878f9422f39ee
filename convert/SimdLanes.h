// Four floats in one SSE2 register, with the arithmetic the pixel codec
// uses. Every operator is one IEEE single-precision instruction on each
// lane, so the codec written for float gives, run on SimdLanes, per lane the
// bits the scalar codec gives.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

namespace vl::converter {

struct SimdLanes {
  __m128 value;
};

inline SimdLanes Broadcast(float x) noexcept {
  return {_mm_set1_ps(x)};
}

inline SimdLanes operator+(SimdLanes a, SimdLanes b) noexcept {
  return {_mm_add_ps(a.value, b.value)};
}
inline SimdLanes operator-(SimdLanes a, SimdLanes b) noexcept {
  return {_mm_sub_ps(a.value, b.value)};
}
inline SimdLanes operator*(SimdLanes a, SimdLanes b) noexcept {
  return {_mm_mul_ps(a.value, b.value)};
}
inline SimdLanes operator/(SimdLanes a, SimdLanes b) noexcept {
  return {_mm_div_ps(a.value, b.value)};
}
// Negation flips the sign bit, as the scalar negation does.
inline SimdLanes operator-(SimdLanes a) noexcept {
  return {_mm_xor_ps(a.value, _mm_set1_ps(-0.0f))};
}

// A float operand stays on its side: the operand order of the scalar code
// is kept.
inline SimdLanes operator+(SimdLanes a, float b) noexcept {
  return a + Broadcast(b);
}
inline SimdLanes operator-(SimdLanes a, float b) noexcept {
  return a - Broadcast(b);
}
inline SimdLanes operator*(SimdLanes a, float b) noexcept {
  return a * Broadcast(b);
}
inline SimdLanes operator/(SimdLanes a, float b) noexcept {
  return a / Broadcast(b);
}
inline SimdLanes operator*(float a, SimdLanes b) noexcept {
  return Broadcast(a) * b;
}
inline SimdLanes& operator*=(SimdLanes& a, float b) noexcept {
  return a = a * b;
}

// QuotientByConstant of ColourMatrices.h on four values: the same division.
inline SimdLanes QuotientByConstant(SimdLanes x, float divisor) noexcept {
  return x / divisor;
}

// BoundForIntegerOutput of PixelCodec.h on four values. minps(a, b) is
// "a < b ? a : b" and maxps(a, b) "a > b ? a : b", NaN or not, so with the
// limit first they are exactly the two selects of the scalar version.
inline SimdLanes BoundForIntegerOutput(SimdLanes value) noexcept {
  constexpr float kLimit = 1e30f;
  const __m128 upper = _mm_min_ps(_mm_set1_ps(kLimit), value.value);  // value > L ? L : value
  return {_mm_max_ps(_mm_set1_ps(-kLimit), upper)};                   // upper < -L ? -L : upper
}

}  // namespace vl::converter

#endif  // __SSE2__
