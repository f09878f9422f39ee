// The row kernel: limits a row of working pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "limiter/LimitPixel.h"
#include "limiter/LimiterSettings.h"
#include "limiter/WindowCheckSse2.h"

// One row loop per axis and method, so the inner loop carries no switch on
// either and drops the weights a method does not use. Most pixels of real
// footage are legal: four at a time, those inside every watched window are
// copied as they are and only the others go through LimitPixel.
template <int32_t kAxis, int32_t kMethod>
void LimitRowAs(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                const LimiterSettings& settings, float tonalDivisor) noexcept {
  int32_t i = 0;
#if defined(__SSE2__)
  const WindowLimitsSse2 limits = LoadWindowLimitsSse2<kAxis>(settings);
  for (; i + 4 <= count; i += 4) {
    const int outside = OutsideWindowsMaskSse2<kAxis>(&in[i].v, limits);
    if (outside == 0) {
      out[i] = in[i];
      out[i + 1] = in[i + 1];
      out[i + 2] = in[i + 2];
      out[i + 3] = in[i + 3];
      continue;
    }
    for (int32_t j = 0; j < 4; ++j) {
      if ((outside >> j) & 1) {
        out[i + j] = LimitPixelAs(in[i + j], settings, kAxis, kMethod, tonalDivisor);
      } else {
        out[i + j] = in[i + j];
      }
    }
  }
#endif
  for (; i < count; ++i) {
    out[i] = LimitPixelAs(in[i], settings, kAxis, kMethod, tonalDivisor);
  }
}

using LimitRowKernel = void (*)(const WorkingPixel*, WorkingPixel*, int32_t, const LimiterSettings&,
                                float) noexcept;

// Indexed by [reductionAxis - 1][reductionMethod - 1].
inline constexpr std::array<std::array<LimitRowKernel, 5>, 4> kLimitRowKernels{{
    {LimitRowAs<1, 1>, LimitRowAs<1, 2>, LimitRowAs<1, 3>, LimitRowAs<1, 4>, LimitRowAs<1, 5>},
    {LimitRowAs<2, 1>, LimitRowAs<2, 2>, LimitRowAs<2, 3>, LimitRowAs<2, 4>, LimitRowAs<2, 5>},
    {LimitRowAs<3, 1>, LimitRowAs<3, 2>, LimitRowAs<3, 3>, LimitRowAs<3, 4>, LimitRowAs<3, 5>},
    {LimitRowAs<4, 1>, LimitRowAs<4, 2>, LimitRowAs<4, 3>, LimitRowAs<4, 4>, LimitRowAs<4, 5>},
}};

// Limits `count` pixels of `in` into `out`, exactly as LimitPixel does one by
// one. `in` and `out` may be the same row; they never overlap partially.
inline void LimitRow(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                     const LimiterSettings& settings) noexcept {
  const int32_t axis = settings.reductionAxis;
  const int32_t method = settings.reductionMethod;
  if (axis < 1 || axis > 4 || method < 1 || method > 5) {
    // Nothing is limited; the pixels pass through bit for bit.
    if (in != out) {
      for (int32_t i = 0; i < count; ++i) {
        out[i] = in[i];
      }
    }
    return;
  }
  const LimitRowKernel kernel =
      kLimitRowKernels[static_cast<size_t>(axis - 1)][static_cast<size_t>(method - 1)];
  kernel(in, out, count, settings, TonalDivisor(settings));
}
