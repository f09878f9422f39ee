// Float to unsigned integer samples: round to nearest (halves up), clamp to
// the type's range, NaN to 0. The only float-to-integer cast happens on a
// value already inside the target's range, so none is left undefined.
#pragma once

#include <cstdint>
#include <limits>

namespace vl::converter {

// Just below one half. x + kRoundingBias truncates to round-half-up of x for
// every float x (checked for all floats in [-70000, 70000]; beyond, the
// clamps decide): adding exactly 0.5 would round 0.49999997 up to 1.
inline constexpr float kRoundingBias = 0.5f - 0x1p-25f;

// `maximum` is the largest code (2^bits - 1): a sample of fewer bits than its
// storage, such as 10 bits in a uint16_t, clamps to its own range.
template <typename Sample>
inline Sample QuantizeSample(float codeValue, float maximum) noexcept {
  static_assert(std::numeric_limits<Sample>::is_integer && !std::numeric_limits<Sample>::is_signed);
  static_assert(sizeof(Sample) <= 2, "the bias above is exact only for codes below 2^16");
  // All arithmetic comes before the selects, so row loops of this vectorize.
  // NaN fails the first comparison and becomes 0; +inf fails the second.
  float x = codeValue + kRoundingBias;
  x = x > 0.0f ? x : 0.0f;
  x = x < maximum ? x : maximum;
  return static_cast<Sample>(static_cast<int32_t>(x));
}

template <typename Sample>
inline Sample QuantizeSample(float codeValue) noexcept {
  return QuantizeSample<Sample>(codeValue, static_cast<float>(std::numeric_limits<Sample>::max()));
}

}  // namespace vl::converter
