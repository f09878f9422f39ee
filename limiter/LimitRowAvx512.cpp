// The limiter's row kernel on AVX-512F (built with -mavx512f alone: no fused multiply-add).
// Nothing here may call an inline function of the scalar limiter: see
// LimitRowLanes.h.
#include "isa/Avx512Lanes.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimitRowLanes.h"

namespace {

using limiter_lanes::LimitRowLanes;
using L = Avx512Lanes;

// Indexed by [reductionAxis - 1][reductionMethod - 1].
constexpr VectorLimitRowKernel kKernels[4][5] = {
    {LimitRowLanes<L, 1, 1>, LimitRowLanes<L, 1, 2>, LimitRowLanes<L, 1, 3>,
     LimitRowLanes<L, 1, 4>, LimitRowLanes<L, 1, 5>},
    {LimitRowLanes<L, 2, 1>, LimitRowLanes<L, 2, 2>, LimitRowLanes<L, 2, 3>,
     LimitRowLanes<L, 2, 4>, LimitRowLanes<L, 2, 5>},
    {LimitRowLanes<L, 3, 1>, LimitRowLanes<L, 3, 2>, LimitRowLanes<L, 3, 3>,
     LimitRowLanes<L, 3, 4>, LimitRowLanes<L, 3, 5>},
    {LimitRowLanes<L, 4, 1>, LimitRowLanes<L, 4, 2>, LimitRowLanes<L, 4, 3>,
     LimitRowLanes<L, 4, 4>, LimitRowLanes<L, 4, 5>},
};

}  // namespace

void LimitRowAvx512(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  const LimiterSettings& settings, float tonalDivisor) noexcept {
  const auto axis = static_cast<int32_t>(settings.reductionAxis);
  const auto method = static_cast<int32_t>(settings.reductionMethod);
  kKernels[axis - 1][method - 1](in, out, count, settings, tonalDivisor);
}
