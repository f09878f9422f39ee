// The per-pixel limiter: measures a working pixel and pulls whatever leaves
// the frame's windows back toward them.
#pragma once

#include <bit>
#include <cstdint>

#include "limiter/LimiterSettings.h"
#include "limiter/SignalMeasures.h"
#include "limiter/SmartLimit.h"
#include "limiter/TonalWeights.h"

// The chroma factor f for an excess beyond a chroma limit: multiplying U and V
// by it lowers the chroma amplitude by `excess`, or removes the chroma.
inline float ChromaFactor(float excess, float chromaAmplitude) noexcept {
  const float f = 1.0f - excess / chromaAmplitude;
  return f < 0.0f ? 0.0f : f;
}

// Every NaN the limiter computes leaves it as this one quiet NaN, the one the
// converter writes too. Which NaN an operation returns from two NaN operands
// depends on how the compiler ordered them; every build must give the same bits.
inline constexpr uint32_t kLimiterNanBits = 0x7fc00000u;

// A value a step of the limiter computed, with its NaN made the one quiet NaN.
[[gnu::always_inline]] inline float ComputedValue(float value) noexcept {
  return value != value ? std::bit_cast<float>(kLimiterNanBits) : value;
}

// LimitPixel with the axis, the method and the tonal divisor passed in, so a
// row loop given constants compiles to the one axis and method it runs.
// Everything is measured once from the arriving pixel; later steps compare
// those measures even after Y, U or V have moved.
[[gnu::always_inline]] inline WorkingPixel LimitPixelAs(const WorkingPixel& pixel,
                                                        const LimiterSettings& settings,
                                                        ReductionAxis axis, ReductionMethod method,
                                                        float tonalDivisor) noexcept {
  if (!IsKnownMethod(method) || !IsKnownAxis(axis)) {
    return pixel;
  }
  using enum ReductionAxis;
  using enum ReductionMethod;
  float v = pixel.v;
  float u = pixel.u;
  float y = pixel.y;
  const float a = pixel.a;

  const SignalMeasures measures = MeasureSignal(y, u, v);
  const float lumaPercent = measures.lumaPercent;
  const float chromaAmplitude = measures.chromaAmplitude;
  const float signalHigh = chromaAmplitude + lumaPercent;
  const float signalLow = lumaPercent - chromaAmplitude;

  const TonalWeights weights = TonalWeightsAt(y, settings, tonalDivisor);
  float weight = 1.0f;
  switch (method) {
    case kHighlights:
      weight = weights.highlight;
      break;
    case kMidtones:
      weight = weights.midtone;
      break;
    case kShadows:
      weight = weights.shadow;
      break;
    case kHighlightsAndShadows:
      weight = weights.highlight + weights.shadow;
      break;
    case kAll:
      break;  // corrections apply in full
  }

  // Which components a step moved: only their NaNs are the limiter's own.
  bool lumaMoved = false;
  bool chromaMoved = false;

  if (axis == kLuma || axis == kChromaAndLuma) {
    // Strict comparisons: a luma exactly at a limit is left alone.
    if (lumaPercent > settings.lumaMax) {
      lumaMoved = true;
      const float target = settings.lumaMax / 100.0f;
      const float excess = y - target;
      if (method == kAll) {
        y = target;
      } else if (method == kHighlightsAndShadows) {
        y = y - excess * weights.highlight;
        y = y - excess * weights.shadow;
      } else {
        y = y - excess * weight;
      }
    } else if (lumaPercent < settings.lumaMin) {
      lumaMoved = true;
      const float target = settings.lumaMin / 100.0f;
      const float deficit = target - y;
      if (method == kAll) {
        y = target;
      } else if (method == kHighlightsAndShadows) {
        y = y + deficit * weights.highlight;
        y = y + deficit * weights.shadow;
      } else {
        y = y + deficit * weight;
      }
    }
  }

  // The chroma limits bound the composite peaks and are met by U and V alone.
  // Without chroma there is nothing to scale and nothing to divide by.
  if ((axis == kChroma || axis == kChromaAndLuma) && chromaAmplitude != 0.0f) {
    const auto scaleChroma = [&](float f) {
      chromaMoved = true;
      if (method == kAll) {
        u = f * u;
        v = f * v;
      } else if (method == kHighlightsAndShadows) {
        u = u - (u - f * u) * weights.highlight;
        v = v - (v - f * v) * weights.highlight;
        u = u - (u - f * u) * weights.shadow;
        v = v - (v - f * v) * weights.shadow;
      } else {
        u = u - (u - f * u) * weight;
        v = v - (v - f * v) * weight;
      }
    };
    // Both sides may apply; their factors then multiply.
    if (signalHigh > settings.chromaMax) {
      scaleChroma(ChromaFactor(signalHigh - settings.chromaMax, chromaAmplitude));
    }
    if (signalLow < settings.chromaMin) {
      scaleChroma(ChromaFactor(settings.chromaMin - signalLow, chromaAmplitude));
    }
  }

  // A pixel whose signal stays inside the window comes back exactly as it
  // arrived, so it is not blended (a blend by 0 would still turn -0 into +0).
  if (axis == kSmartLimit && (signalHigh > settings.signalMax || signalLow < settings.signalMin)) {
    lumaMoved = true;
    chromaMoved = true;
    const SmartLimitResult limited = SmartLimit(y, u, v, settings.signalMin, settings.signalMax,
                                                signalHigh, signalLow, chromaAmplitude);
    if (method == kAll) {
      y = limited.y;
      u = limited.u;
      v = limited.v;
    } else {
      y = y + (limited.y - y) * weight;
      u = u + (limited.u - u) * weight;
      v = v + (limited.v - v) * weight;
    }
  }

  // What no step moved comes back bit for bit, a NaN that arrived included.
  if (lumaMoved) {
    y = ComputedValue(y);
  }
  if (chromaMoved) {
    u = ComputedValue(u);
    v = ComputedValue(v);
  }
  return {v, u, y, a};
}

// Limits one working pixel (V, U, Y, A) by the frame's settings. A comes back
// bit for bit, and so does every component no step moved; a moved component
// that is NaN is the one quiet NaN. An axis or a method outside its list
// leaves the whole pixel untouched.
inline WorkingPixel LimitPixel(const WorkingPixel& pixel,
                               const LimiterSettings& settings) noexcept {
  return LimitPixelAs(pixel, settings, settings.reductionAxis, settings.reductionMethod,
                      TonalDivisor(settings));
}
