// What a delivered file must hold, as `--target` names it: the windows each
// written pixel is held to, and the settings its verdict judges by. Pure
// arithmetic on the quality settings, so the verdict, the report and the
// stage that brings pixels inside all read the same windows.
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string_view>

#include "tools/measure/PictureLegality.h"

namespace vltool {

enum class DeliveryTarget {
  kR103,      // EBU R 103: Y', R'G'B' within the delivery range on all but its area
  kR103Safe,  // Y', R'G'B' within 0..100 % on every pixel
  kWindows,   // the effect's windows that the reduction axis holds
};

struct DeliveryTargetName {
  DeliveryTarget target;
  const char* name;
};
inline constexpr std::array kDeliveryTargetNames = {
    DeliveryTargetName{DeliveryTarget::kR103, "r103"},
    DeliveryTargetName{DeliveryTarget::kR103Safe, "r103-safe"},
    DeliveryTargetName{DeliveryTarget::kWindows, "windows"},
};

constexpr const char* TargetName(DeliveryTarget target) {
  for (const DeliveryTargetName& entry : kDeliveryTargetNames) {
    if (entry.target == target) {
      return entry.name;
    }
  }
  return "unknown";
}

constexpr std::optional<DeliveryTarget> ParseTarget(std::string_view text) {
  for (const DeliveryTargetName& entry : kDeliveryTargetNames) {
    if (text == entry.name) {
      return entry.target;
    }
  }
  return std::nullopt;
}

// Every target has its name in the table.
static_assert(ParseTarget(TargetName(DeliveryTarget::kR103)) == DeliveryTarget::kR103 &&
              ParseTarget(TargetName(DeliveryTarget::kR103Safe)) == DeliveryTarget::kR103Safe &&
              ParseTarget(TargetName(DeliveryTarget::kWindows)) == DeliveryTarget::kWindows);

inline constexpr Window kUnbounded{-std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::infinity()};

constexpr bool IsBounded(const Window& w) {
  return w.minimum != kUnbounded.minimum || w.maximum != kUnbounded.maximum;
}

// What a target holds each written pixel to, in percent; kUnbounded where it
// asks nothing. A stage that only scales chroma towards neutral keeps the
// composite peaks inside whatever window they were in, so `peaks` is only
// bounded where the target judges them.
struct TargetWindows {
  Window luma;        // Y'
  Window rgb;         // each of R', G', B'
  Window peaks;       // Y' plus and minus the composite chroma amplitude
  float areaPercent;  // the share of a picture allowed outside `luma` or `rgb`
};

constexpr TargetWindows WindowsOfTarget(DeliveryTarget target, const QualitySettings& s) {
  switch (target) {
    case DeliveryTarget::kR103: {
      const Window range{-s.r103RangePercent, 100.0f + s.r103RangePercent};
      return {range, range, kUnbounded, s.r103AreaPercent};
    }
    case DeliveryTarget::kR103Safe:
      return {{0.0f, 100.0f}, {0.0f, 100.0f}, kUnbounded, 0.0f};
    case DeliveryTarget::kWindows: {
      const bool luma = (s.heldWindows & BitOf(kOutsideLuma)) != 0;
      Window peaks = kUnbounded;
      for (const OutsideKind kind : {kOutsideChroma, kOutsideSignal}) {
        if ((s.heldWindows & BitOf(kind)) != 0) {
          const Window& w = kind == kOutsideChroma ? s.windows.chroma : s.windows.signal;
          peaks.minimum = peaks.minimum > w.minimum ? peaks.minimum : w.minimum;
          peaks.maximum = peaks.maximum < w.maximum ? peaks.maximum : w.maximum;
        }
      }
      return {luma ? s.windows.luma : kUnbounded, kUnbounded, peaks, 0.0f};
    }
  }
  return {kUnbounded, kUnbounded, kUnbounded, 0.0f};
}

// The settings a target's verdict judges by: the user's windows, axis and
// tolerance, with the rule the target sets (and for r103-safe its range,
// 0..100 % on every pixel). The figures then count what the target judges.
constexpr QualitySettings JudgedByTarget(DeliveryTarget target, QualitySettings s) {
  switch (target) {
    case DeliveryTarget::kR103:
      s.verdict = VerdictRule::kR103;
      break;
    case DeliveryTarget::kR103Safe:
      s.verdict = VerdictRule::kR103;
      s.r103RangePercent = 0.0f;
      s.r103AreaPercent = 0.0f;
      break;
    case DeliveryTarget::kWindows:
      s.verdict = VerdictRule::kWindows;
      break;
  }
  return s;
}

}  // namespace vltool
