// The limiter's row kernel on AVX-512F (built with -mavx512f alone: no fused multiply-add).
// Nothing here may call an inline function of the scalar limiter: see
// LimitRowLanes.h.
#include "isa/Avx512Lanes.h"
#include "limiter/LimitRowKernelTable.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimitRowLanes.h"

namespace {

template <ReductionAxis kAxis, ReductionMethod kMethod>
struct KernelOf {
  static constexpr VectorLimitRowKernel kKernel =
      limiter_lanes::LimitRowLanes<Avx512Lanes, kAxis, kMethod>;
};

constexpr LimitRowKernelTable kKernels = MakeLimitRowKernelTable<KernelOf>();

}  // namespace

void LimitRowAvx512(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                    const LimiterSettings& settings, float tonalDivisor,
                    RowStores stores) noexcept {
  limiter_lanes::LimitRowWith<Avx512Lanes>(kKernels, in, out, count, settings, tonalDivisor, stores);
}
