// The limiter's row kernel on SSE2, the baseline every x86-64 processor has.
// Nothing here may call an inline function of the scalar limiter: see
// LimitRowLanes.h.
#include "isa/Sse2Lanes.h"
#include "limiter/LimitRowKernelTable.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimitRowLanes.h"

namespace {

template <ReductionAxis kAxis, ReductionMethod kMethod>
struct KernelOf {
  static constexpr VectorLimitRowKernel kKernel =
      limiter_lanes::LimitRowLanes<Sse2Lanes, kAxis, kMethod>;
};

constexpr LimitRowKernelTable kKernels = MakeLimitRowKernelTable<KernelOf>();

}  // namespace

void LimitRowSse2(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  const LimiterSettings& settings, float tonalDivisor, RowStores stores) noexcept {
  limiter_lanes::LimitRowWith<Sse2Lanes>(kKernels, in, out, count, settings, tonalDivisor, stores);
}
