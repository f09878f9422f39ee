// The scalar row kernel and the choice between the kernels.
#include <cstdint>

#include "limiter/LimitPixel.h"
#include "limiter/LimitRowKernelTable.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/TonalWeights.h"

namespace {

// The stores argument is unnamed because this loop ignores it: scalar rows are written with
// ordinary assignments even when streaming is asked for. Each pixel is computed from its own input
// alone, so `in` and `out` may be the same row.
template <ReductionAxis kAxis, ReductionMethod kMethod>
void LimitRowOneByOne(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                      const LimiterSettings& settings, float tonalDivisor, RowStores) noexcept {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = LimitPixelAs(in[i], settings, kAxis, kMethod, tonalDivisor);
  }
}

template <ReductionAxis kAxis, ReductionMethod kMethod>
struct KernelOf {
  static constexpr VectorLimitRowKernel kKernel = LimitRowOneByOne<kAxis, kMethod>;
};

constexpr LimitRowKernelTable kKernels = MakeLimitRowKernelTable<KernelOf>();

// Indexes the table without a range check, so LimitRowOn must turn unknown axes and methods away
// first. Values start at 1: axis 1 with method 2 picks kernels[0][1].
void ScalarKernel(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  const LimiterSettings& settings, float tonalDivisor, RowStores stores) noexcept {
  kKernels.kernels[static_cast<int32_t>(settings.reductionAxis) - 1]
                  [static_cast<int32_t>(settings.reductionMethod) - 1](in, out, count, settings,
                                                                       tonalDivisor, stores);
}

// Filled by position, so the order here must follow the one KernelsBySet declares.
constexpr KernelsBySet<VectorLimitRowKernel> kKernelsBySet{ScalarKernel, LimitRowSse2,
                                                            LimitRowAvx2, LimitRowAvx512};

}  // namespace

void LimitRowOn(InstructionSet set, const WorkingPixel* in, WorkingPixel* out, int32_t count,
                const LimiterSettings& settings, RowStores stores) noexcept {
  if (!IsKnownAxis(settings.reductionAxis) || !IsKnownMethod(settings.reductionMethod)) {
    // Nothing is limited; the pixels pass through bit for bit (on a vector
    // path with its own stores).
    if (set != InstructionSet::kScalar) {
      // The vector kernels repeat the range check and copy the row before reading the divisor, so
      // 1.0f is only a filler.
      kKernelsBySet.For(set)(in, out, count, settings, 1.0f, stores);
    } else if (in != out) {
      for (int32_t i = 0; i < count; ++i) {
        out[i] = in[i];
      }
    }
    return;
  }
  // The divisor is worked out once per row and shared by all its pixels.
  kKernelsBySet.For(set)(in, out, count, settings, TonalDivisor(settings), stores);
}

// Vector kernels call this for leftover and undecided pixels, sometimes one at a time, and each
// call derives the divisor again from the settings.
void LimitRowScalar(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                    const LimiterSettings& settings) noexcept {
  LimitRowOn(InstructionSet::kScalar, in, out, count, settings);
}
