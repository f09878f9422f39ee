// Placeholder until the limiter arithmetic is built: copies the row.
#pragma once

#include <cstdint>

#include "render/LimiterSettings.h"

// Limits `count` pixels of `in` into `out`. `in` and `out` may be the same
// row; they never overlap partially.
inline void LimitRow(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                     const LimiterSettings& /*settings*/) noexcept {
  for (int32_t i = 0; i < count; ++i) out[i] = in[i];
}
