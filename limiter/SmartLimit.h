// Smart Limit: keeps the composite signal inside the signal window by
// splitting the excess between a luma shift and a chroma reduction by hue.
#pragma once

#include "limiter/HueSectors.h"

struct SmartLimitResult {
  float y;
  float u;
  float v;
};

// The chroma scale r and the luma move (percent) that correct an excess.
struct ExcessSplit {
  float chromaScale;
  float lumaMove;
};

inline ExcessSplit SplitExcess(float excess, HueShares shares, float chromaAmplitude) noexcept {
  // A pixel without chroma can only be corrected by its luma.
  if (chromaAmplitude == 0.0f) {
    return {1.0f, excess};
  }
  const float r = 1.0f - excess * shares.chromaShare / chromaAmplitude;
  if (r < 0.0f) {
    return {0.0f, excess * shares.lumaShare};  // chroma removed, peak stays outside
  }
  if (r < 0.99f) {
    return {r, excess * shares.lumaShare};  // the peak lands on the limit
  }
  // Nearly no chroma to take: luma takes the whole excess. A NaN r (from an
  // infinite component) also ends here.
  return {r, excess};
}

// Y, U, V are the pixel's current values; the window limits and the three
// measures (taken from the arriving pixel) are in percent. Returns Y, U, V
// unchanged when the signal lies inside the window.
inline SmartLimitResult SmartLimit(float y, float u, float v, float signalMin, float signalMax,
                                   float signalHigh, float signalLow,
                                   float chromaAmplitude) noexcept {
  const float overshoot = signalHigh > signalMax ? signalHigh - signalMax : 0.0f;
  const float undershoot = signalMin > signalLow ? signalMin - signalLow : 0.0f;
  if (!(overshoot > 0.0f) && !(undershoot > 0.0f)) {
    return {y, u, v};
  }

  // The hue costs an arc tangent, so only a pixel that needs correcting pays for it.
  const HueShares shares = HueSectorShares(u, v);
  // When the signal leaves the window on both sides only the undershoot is
  // corrected: its result would replace the overshoot's entirely.
  if (undershoot > 0.0f) {
    const ExcessSplit split = SplitExcess(undershoot, shares, chromaAmplitude);
    return {y + split.lumaMove / 100.0f, split.chromaScale * u, split.chromaScale * v};
  }
  const ExcessSplit split = SplitExcess(overshoot, shares, chromaAmplitude);
  return {y - split.lumaMove / 100.0f, split.chromaScale * u, split.chromaScale * v};
}
