// The two popups that steer the limiter, numbered as the host reports the
// chosen entry (counted from 1). The render command copies the number
// unchanged, so a value outside the list can arrive; the limiter then leaves
// the pixel alone.
#pragma once

#include <cstdint>

// What is corrected.
enum class ReductionAxis : int32_t {
  kLuma = 1,
  kChroma = 2,
  kChromaAndLuma = 3,
  kSmartLimit = 4,
};

// How strongly: methods 1 to 4 weight every correction by where the pixel's
// luma lies on the tonal range; Compress All applies it in full.
enum class ReductionMethod : int32_t {
  kHighlights = 1,
  kMidtones = 2,
  kShadows = 3,
  kHighlightsAndShadows = 4,
  kAll = 5,
};

inline constexpr int32_t kReductionAxisCount = 4;
inline constexpr int32_t kReductionMethodCount = 5;

constexpr bool IsKnownAxis(ReductionAxis axis) noexcept {
  const auto n = static_cast<int32_t>(axis);
  return n >= 1 && n <= kReductionAxisCount;
}

constexpr bool IsKnownMethod(ReductionMethod method) noexcept {
  const auto n = static_cast<int32_t>(method);
  return n >= 1 && n <= kReductionMethodCount;
}
