// Tells, four working pixels at a time, which pixels leave a window that the
// reduction axis watches. A row kernel copies the others untouched: the
// limiter changes nothing in a pixel that no window comparison picks out.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>
#include <xmmintrin.h>

#include "limiter/LimiterSettings.h"
#include "limiter/ReductionChoices.h"
#include "limiter/SignalMeasures.h"

// The window limits an axis compares against, broadcast once per row.
struct WindowLimitsSse2 {
  __m128 lumaMin;
  __m128 lumaMax;
  __m128 peakMin;  // chromaMin on the chroma axes, signalMin on Smart Limit
  __m128 peakMax;
};

template <ReductionAxis kAxis>
WindowLimitsSse2 LoadWindowLimitsSse2(const LimiterSettings& settings) noexcept {
  const bool smart = kAxis == ReductionAxis::kSmartLimit;
  return {_mm_set1_ps(settings.lumaMin), _mm_set1_ps(settings.lumaMax),
          _mm_set1_ps(smart ? settings.signalMin : settings.chromaMin),
          _mm_set1_ps(smart ? settings.signalMax : settings.chromaMax)};
}

// Bit j is set when pixel j of `four` may need limiting on axis kAxis. The
// measures are computed with exactly the single-precision operations of
// MeasureSignal (packed square root rounds as the scalar one does), and the
// comparisons are those that guard every change LimitPixel makes; NaN
// measures compare false on both paths.
template <ReductionAxis kAxis>
[[gnu::always_inline]] inline int OutsideWindowsMaskSse2(const float* four,
                                                         const WindowLimitsSse2& limits) noexcept {
  __m128 v = _mm_loadu_ps(four);
  __m128 u = _mm_loadu_ps(four + 4);
  __m128 y = _mm_loadu_ps(four + 8);
  __m128 a = _mm_loadu_ps(four + 12);
  _MM_TRANSPOSE4_PS(v, u, y, a);
  (void)a;

  const __m128 hundred = _mm_set1_ps(100.0f);
  const __m128 lumaPercent = _mm_mul_ps(y, hundred);
  __m128 outside = _mm_setzero_ps();
  if constexpr (kAxis == ReductionAxis::kLuma || kAxis == ReductionAxis::kChromaAndLuma) {
    outside = _mm_or_ps(_mm_cmpgt_ps(lumaPercent, limits.lumaMax),
                        _mm_cmplt_ps(lumaPercent, limits.lumaMin));
  }
  if constexpr (kAxis != ReductionAxis::kLuma) {
    const __m128 cv = _mm_mul_ps(v, _mm_set1_ps(kCompositeV));
    const __m128 cu = _mm_mul_ps(u, _mm_set1_ps(kCompositeU));
    const __m128 chroma =
        _mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(cv, cv), _mm_mul_ps(cu, cu))), hundred);
    const __m128 high = _mm_add_ps(chroma, lumaPercent);
    const __m128 low = _mm_sub_ps(lumaPercent, chroma);
    outside = _mm_or_ps(
        outside, _mm_or_ps(_mm_cmpgt_ps(high, limits.peakMax), _mm_cmplt_ps(low, limits.peakMin)));
  }
  return _mm_movemask_ps(outside);
}

#endif  // __SSE2__
