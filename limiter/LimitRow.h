// The row kernel: limits a row of working pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "limiter/LimitPixel.h"
#include "limiter/LimiterSettings.h"
#include "limiter/ReductionChoices.h"
#include "limiter/WindowCheckSse2.h"

// One row loop per axis and method, so the inner loop carries no switch on
// either and drops the weights a method does not use. Most pixels of real
// footage are legal: four at a time, those inside every watched window are
// copied as they are and only the others go through LimitPixel.
template <ReductionAxis kAxis, ReductionMethod kMethod>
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

namespace limit_row_detail {

// One axis's kernels, one per method in the order the methods are numbered.
template <ReductionAxis kAxis, int32_t... kMethodIndex>
constexpr std::array<LimitRowKernel, kReductionMethodCount> KernelsOfAxis(
    std::integer_sequence<int32_t, kMethodIndex...>) {
  return {LimitRowAs<kAxis, static_cast<ReductionMethod>(kMethodIndex + 1)>...};
}

template <int32_t... kAxisIndex>
constexpr auto KernelsOfEveryAxis(std::integer_sequence<int32_t, kAxisIndex...>) {
  return std::array<std::array<LimitRowKernel, kReductionMethodCount>, kReductionAxisCount>{
      KernelsOfAxis<static_cast<ReductionAxis>(kAxisIndex + 1)>(
          std::make_integer_sequence<int32_t, kReductionMethodCount>{})...};
}

}  // namespace limit_row_detail

// Indexed by [axis - 1][method - 1].
inline constexpr std::array<std::array<LimitRowKernel, kReductionMethodCount>, kReductionAxisCount>
    kLimitRowKernels = limit_row_detail::KernelsOfEveryAxis(
        std::make_integer_sequence<int32_t, kReductionAxisCount>{});

// Limits `count` pixels of `in` into `out`, exactly as LimitPixel does one by
// one. `in` and `out` may be the same row; they never overlap partially.
inline void LimitRow(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                     const LimiterSettings& settings) noexcept {
  const ReductionAxis axis = settings.reductionAxis;
  const ReductionMethod method = settings.reductionMethod;
  if (!IsKnownAxis(axis) || !IsKnownMethod(method)) {
    // Nothing is limited; the pixels pass through bit for bit.
    if (in != out) {
      for (int32_t i = 0; i < count; ++i) {
        out[i] = in[i];
      }
    }
    return;
  }
  const LimitRowKernel kernel =
      kLimitRowKernels[static_cast<size_t>(axis) - 1][static_cast<size_t>(method) - 1];
  kernel(in, out, count, settings, TonalDivisor(settings));
}
