// The limiter's row kernel on AVX2 (built with -mavx2 alone: no fused multiply-add).
// Nothing here may call an inline function of the scalar limiter: see
// LimitRowLanes.h.
#include "isa/Avx2Lanes.h"
#include "limiter/LimitRowKernelTable.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimitRowLanes.h"

namespace {

template <ReductionAxis kAxis, ReductionMethod kMethod>
struct KernelOf {
  static constexpr VectorLimitRowKernel kKernel =
      limiter_lanes::LimitRowLanes<Avx2Lanes, kAxis, kMethod>;
};

constexpr LimitRowKernelTable kKernels = MakeLimitRowKernelTable<KernelOf>();

}  // namespace

void LimitRowAvx2(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  const LimiterSettings& settings, float tonalDivisor, RowStores stores) noexcept {
  limiter_lanes::LimitRowWith<Avx2Lanes>(kKernels, in, out, count, settings, tonalDivisor, stores);
}
