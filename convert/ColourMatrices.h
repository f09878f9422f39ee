// R'G'B' <-> Y'CbCr with the luma weights of Rec. 601, Rec. 709 and Rec. 2020
// (non-constant luminance), on the
// unit scale (Y 0..1, Cb/Cr -0.5..0.5), in single precision.
//
// Written once for any value type that behaves as a float: a float itself,
// or CodecLanes (a register of floats, CodecLanes.h) for the vector row
// conversion, which thereby makes per lane exactly the operations of the
// scalar one, in the same order.
#pragma once

namespace vl::converter {

struct LumaWeights {
  float kr;        // weight of R in Y
  float kb;        // weight of B in Y
  float kg;        // weight of G in Y, 1 - kr - kb
  float cbFactor;  // 2 (1 - kb): B - Y = cbFactor x Cb
  float crFactor;  // 2 (1 - kr): R - Y = crFactor x Cr
};

inline constexpr LumaWeights kRec601{0.299f, 0.114f, 0.587f, 1.772f, 1.402f};
inline constexpr LumaWeights kRec709{0.2126f, 0.0722f, 0.7152f, 1.8556f, 1.5748f};
inline constexpr LumaWeights kRec2020{0.2627f, 0.0593f, 0.6780f, 1.8814f, 1.4746f};

template <typename T>
struct BasicRgbSample {
  T r;
  T g;
  T b;
};

template <typename T>
struct BasicYCbCrSample {
  T y;
  T cb;
  T cr;
};

using RgbSample = BasicRgbSample<float>;
using YCbCrSample = BasicYCbCrSample<float>;

// x over one of the library's constant divisors (the luma weights' factors
// and kg below, the integer scales' ranges), as the single-precision division
// gives it. The vector lanes of CodecLanes.h overload it with a computation
// that gives the same single for every float and every one of those divisors.
[[gnu::always_inline]] inline float QuotientByConstant(float x, float divisor) noexcept {
  return x / divisor;
}

// Y = kr R + kg G + kb B, written as G + kr (R - G) + kb (B - G): the same sum,
// but a neutral grey (R = G = B) gives Y = G and Cb = Cr = 0 exactly.
template <typename T>
[[gnu::always_inline]] inline BasicYCbCrSample<T> RgbToYCbCr(BasicRgbSample<T> c,
                                                             const LumaWeights& w) noexcept {
  const T y = c.g + w.kr * (c.r - c.g) + w.kb * (c.b - c.g);
  return {y, QuotientByConstant(c.b - y, w.cbFactor), QuotientByConstant(c.r - y, w.crFactor)};
}

// The inverse of RgbToYCbCr: R and B from their differences to Y, G from
// Y = kr R + kg G + kb B solved for G, again so that Cb = Cr = 0 gives R = G = B = Y.
template <typename T>
[[gnu::always_inline]] inline BasicRgbSample<T> YCbCrToRgb(BasicYCbCrSample<T> p,
                                                           const LumaWeights& w) noexcept {
  const T dr = w.crFactor * p.cr;
  const T db = w.cbFactor * p.cb;
  const T dg = QuotientByConstant(-(w.kr * dr + w.kb * db), w.kg);
  return {p.y + dr, p.y + dg, p.y + db};
}

}  // namespace vl::converter
