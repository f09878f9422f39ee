// Settings, bit comparison and random pixels shared by the limiter tests.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>

#include "isa/ChosenInstructionSet.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimiterSettings.h"
#include "limiter/SignalMeasures.h"
#include "render/LimiterSettingsFromParameters.h"

// Limits `count` pixels of `in` into `out` on the instruction set the
// program would choose, exactly as LimitPixel does one by one.
inline void LimitRow(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                     const LimiterSettings& settings) noexcept {
  LimitRowOn(ChosenInstructionSet(), in, out, count, settings);
}

inline constexpr ReductionAxis kEveryAxis[] = {ReductionAxis::kLuma, ReductionAxis::kChroma,
                                               ReductionAxis::kChromaAndLuma,
                                               ReductionAxis::kSmartLimit};
inline constexpr ReductionMethod kEveryMethod[] = {
    ReductionMethod::kHighlights, ReductionMethod::kMidtones, ReductionMethod::kShadows,
    ReductionMethod::kHighlightsAndShadows, ReductionMethod::kAll};

inline LimiterSettings WithAxisAndMethod(LimiterSettings settings, ReductionAxis axis,
                                         ReductionMethod method) {
  settings.reductionAxis = axis;
  settings.reductionMethod = method;
  return settings;
}

// The popups' numbers as a host may report them, known or not.
inline LimiterSettings WithChoiceNumbers(LimiterSettings settings, int32_t axis, int32_t method) {
  return WithAxisAndMethod(settings, static_cast<ReductionAxis>(axis),
                           static_cast<ReductionMethod>(method));
}

inline std::ostream& operator<<(std::ostream& out, ReductionAxis axis) {
  return out << static_cast<int32_t>(axis);
}

inline std::ostream& operator<<(std::ostream& out, ReductionMethod method) {
  return out << static_cast<int32_t>(method);
}

struct PixelBits {
  uint32_t v, u, y, a;
  bool operator==(const PixelBits&) const = default;
};

inline PixelBits Bits(const WorkingPixel& p) {
  return {std::bit_cast<uint32_t>(p.v), std::bit_cast<uint32_t>(p.u), std::bit_cast<uint32_t>(p.y),
          std::bit_cast<uint32_t>(p.a)};
}

struct Peaks {
  float high;
  float low;
};

inline Peaks PeaksOf(float y, float u, float v) {
  const SignalMeasures m = MeasureSignal(y, u, v);
  return {m.chromaAmplitude + m.lumaPercent, m.lumaPercent - m.chromaAmplitude};
}

// Pixels over and beyond the legal range, with now and then a value that
// tends to break arithmetic: signed zeros, limits, subnormals, NaN, infinity.
class PixelSource {
 public:
  explicit PixelSource(uint32_t seed, bool withSpecialValues)
      : engine_(seed), special_(withSpecialValues) {}

  WorkingPixel Next() {
    return {Component(-0.7f, 0.7f), Component(-0.7f, 0.7f), Component(-0.4f, 1.4f),
            Component(-1.0f, 2.0f)};
  }

 private:
  float Component(float low, float high) {
    if (special_ && std::uniform_int_distribution<int>(0, 9)(engine_) == 0) {
      static constexpr float kSpecials[] = {
          0.0f,
          -0.0f,
          1.0f,
          -0.3f,
          1.3f,
          std::numeric_limits<float>::denorm_min(),
          -std::numeric_limits<float>::min(),
          std::numeric_limits<float>::max(),
          std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(),
          std::numeric_limits<float>::quiet_NaN(),
          std::bit_cast<float>(0xffc01234u),  // a negative NaN with a payload
          std::bit_cast<float>(0x7f80faffu),  // a signalling NaN
      };
      return kSpecials[std::uniform_int_distribution<size_t>(0, std::size(kSpecials) - 1)(engine_)];
    }
    return std::uniform_real_distribution<float>(low, high)(engine_);
  }

  std::mt19937 engine_;
  bool special_;
};
