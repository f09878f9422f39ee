// Float to unsigned integer samples: round to nearest, clamp to the type's
// range, NaN to 0. Every float-to-integer cast happens on a value already
// known to lie inside the target's range, so none is left undefined.
#pragma once

#include <cstdint>
#include <limits>

namespace vl::converter {

template <typename Sample>
inline Sample QuantizeSample(float codeValue) noexcept {
  static_assert(std::numeric_limits<Sample>::is_integer && !std::numeric_limits<Sample>::is_signed);
  static_assert(sizeof(Sample) <= 2, "the fraction below is exact only below 2^24");
  constexpr float kMax = static_cast<float>(std::numeric_limits<Sample>::max());
  if (!(codeValue > 0.0f)) return 0;                          // NaN, zero, negatives, -inf
  if (!(codeValue < kMax)) return static_cast<Sample>(kMax);  // includes +inf
  const auto whole = static_cast<uint32_t>(codeValue);        // 0 <= whole < kMax
  // Exact: codeValue < 2^16, so it and its integer part share an exponent range.
  const float fraction = codeValue - static_cast<float>(whole);
  return static_cast<Sample>(whole + (fraction >= 0.5f ? 1u : 0u));
}

}  // namespace vl::converter
