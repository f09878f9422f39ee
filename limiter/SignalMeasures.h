// The measures a pixel is judged by, in percent of the luma range.
#pragma once

#include <cmath>

struct SignalMeasures {
  float lumaPercent;
  // Amplitude of the composite colour subcarrier the pixel's chroma stands for.
  float chromaAmplitude;
};

// Composite scaling of V and U relative to their digital scaling.
inline constexpr float kCompositeV = 1.23f;
inline constexpr float kCompositeU = 0.87202f;

inline SignalMeasures MeasureSignal(float y, float u, float v) noexcept {
  const float cv = v * kCompositeV;
  const float cu = u * kCompositeU;
  return {y * 100.0f, std::sqrt(cv * cv + cu * cu) * 100.0f};
}
