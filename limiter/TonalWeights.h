// Where a luma value lies on the tonal range: the soft shadow and highlight
// ramps and the weights the reduction methods apply corrections with.
#pragma once

#include "limiter/LimiterSettings.h"

// Rises from 0 at highlightThreshold - highlightSoftness to 1 at the threshold.
inline float HighlightWeight(float y, const LimiterSettings& settings) noexcept {
  const float lower = settings.highlightThreshold - settings.highlightSoftness;
  if (y < lower) {
    return 0.0f;
  }
  if (y > settings.highlightThreshold) {
    return 1.0f;
  }
  // With no softness the ramp is a step; a luma exactly at the threshold gets
  // the ramp's value there rather than 0 / 0.
  if (settings.highlightSoftness == 0.0f) {
    return 1.0f;
  }
  return (y - lower) / settings.highlightSoftness;
}

// Falls from 1 at shadowThreshold to 0 at shadowThreshold + shadowSoftness.
inline float ShadowWeight(float y, const LimiterSettings& settings) noexcept {
  const float upper = settings.shadowThreshold + settings.shadowSoftness;
  if (y <= settings.shadowThreshold) {
    return 1.0f;
  }
  if (y >= upper) {
    return 0.0f;
  }
  return (upper - y) / settings.shadowSoftness;
}

// Depends on the settings alone, so a row computes it once.
inline float TonalDivisor(const LimiterSettings& settings) noexcept {
  return settings.shadowSoftness > settings.highlightSoftness ? 2.0f : 1.0f;
}

// Unclamped: where the ramps overlap the midtone weight may be negative.
struct TonalWeights {
  float highlight;
  float shadow;
  float midtone;
};

inline TonalWeights TonalWeightsAt(float y, const LimiterSettings& settings,
                                   float tonalDivisor) noexcept {
  const float h = HighlightWeight(y, settings);
  const float s = ShadowWeight(y, settings);
  return {h / tonalDivisor, s / tonalDivisor, (tonalDivisor - s - h) / tonalDivisor};
}
