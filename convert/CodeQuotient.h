// Integer codes over one of an integer layout's scales (255, 219 x 2^k, ...)
// without a division on the vector paths.
//
// A code is one of at most 2^16 + 1 integers, so the quotient can be had as
// code x high + code x low: `high` is 1 / divisor cut to so few bits that
// code x high is exact, `low` the rest of 1 / divisor rounded, and the one
// rounding of the sum lands where the division's does. Whether it does is
// checked when the constant is made, for every code it will see; where it
// does not for some code (or the codes span too many bits), the constant
// keeps the division. A test holds each path to the division on every code.
#pragma once

#include <bit>
#include <cstdint>

#include "convert/ColourMatrices.h"

namespace vl::converter {

struct CodeDivisor {
  float divisor;
  float high;  // 1 / divisor in few bits: code x high is exact
  float low;   // 1 / divisor - high, rounded
  bool split;  // code x high + code x low is the quotient of every code
  int32_t firstCode;
  int32_t lastCode;
};

namespace detail {

constexpr int32_t SignificantBits(uint32_t magnitude) {
  int32_t bits = 0;
  for (; magnitude != 0; magnitude >>= 1) {
    ++bits;
  }
  return bits;
}

// A positive double cut (towards zero) to `bits` significant bits, as a float.
constexpr float CutTo(double value, int32_t bits) {
  double scale = 1.0;
  while (value * scale < 1.0) {
    scale *= 2.0;
  }
  while (value * scale >= 2.0) {
    scale /= 2.0;
  }
  const double unit = static_cast<double>(uint64_t{1} << (bits - 1));
  const auto kept = static_cast<double>(static_cast<uint64_t>(value * scale * unit));
  return static_cast<float>(kept / unit / scale);
}

}  // namespace detail

// The constant for the quotients of the codes firstCode..lastCode (integers)
// by `divisor`.
constexpr CodeDivisor CodeDivisorFor(float divisor, int32_t firstCode, int32_t lastCode) {
  const uint32_t largest = static_cast<uint32_t>(firstCode < 0 ? -firstCode : firstCode) >
                                   static_cast<uint32_t>(lastCode)
                               ? static_cast<uint32_t>(-firstCode)
                               : static_cast<uint32_t>(lastCode);
  const int32_t highBits = 24 - detail::SignificantBits(largest);
  CodeDivisor d{divisor, 0.0f, 0.0f, false, firstCode, lastCode};
  if (highBits < 2) {
    return d;
  }
  const double reciprocal = 1.0 / static_cast<double>(divisor);
  d.high = detail::CutTo(reciprocal, highBits);
  d.low = static_cast<float>(reciprocal - static_cast<double>(d.high));
  for (int32_t code = firstCode; code <= lastCode; ++code) {
    const auto c = static_cast<float>(code);
    if (std::bit_cast<uint32_t>(c * d.high + c * d.low) != std::bit_cast<uint32_t>(c / divisor)) {
      return d;
    }
  }
  d.split = true;
  return d;
}

// code / divisor for a code of d's range, as the division gives it: the
// division itself here (the reference); for vector lanes the split where it
// holds.
[[gnu::always_inline]] inline float QuotientOfCode(float code, const CodeDivisor& d) noexcept {
  return QuotientByConstant(code, d.divisor);
}

template <typename T>
[[gnu::always_inline]] inline T QuotientOfCode(T code, const CodeDivisor& d) noexcept {
  if (d.split) {
    return code * d.high + code * d.low;
  }
  return QuotientByConstant(code, d.divisor);
}

}  // namespace vl::converter
