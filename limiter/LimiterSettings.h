// The limiter's settings for one frame and the pixel it works on.
#pragma once

#include "limiter/ReductionChoices.h"

// One pixel of the working layout: four floats in the order V, U, Y, A.
struct WorkingPixel {
  float v;
  float u;
  float y;
  float a;
};
static_assert(sizeof(WorkingPixel) == 16);

// Filled once per frame by the render command and only read afterwards.
// Window limits are in percent of the luma range (100 is Y = 1.0); the four
// tonal values are already on the 0..1 scale of Y.
struct LimiterSettings {
  float lumaMin;
  float lumaMax;
  float chromaMin;
  float chromaMax;
  float signalMin;
  float signalMax;
  float shadowThreshold;
  float shadowSoftness;
  float highlightThreshold;
  float highlightSoftness;
  ReductionAxis reductionAxis;      // 32-bit, as the popup reports it
  ReductionMethod reductionMethod;  // 32-bit, as the popup reports it
};
static_assert(sizeof(LimiterSettings) == 48);
