// The scalar row kernel and the choice between the kernels.
#include <cstdint>

#include "limiter/LimitPixel.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/TonalWeights.h"

namespace {

// One row loop per axis and method, so the loop carries no switch on either.
template <int32_t kAxis, int32_t kMethod>
void LimitRowOneByOne(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                      const LimiterSettings& settings, float tonalDivisor) noexcept {
  for (int32_t i = 0; i < count; ++i) {
    out[i] = LimitPixelAs(in[i], settings, kAxis, kMethod, tonalDivisor);
  }
}

// Indexed by [reductionAxis - 1][reductionMethod - 1].
constexpr VectorLimitRowKernel kScalarKernels[4][5] = {
    {LimitRowOneByOne<1, 1>, LimitRowOneByOne<1, 2>, LimitRowOneByOne<1, 3>,
     LimitRowOneByOne<1, 4>, LimitRowOneByOne<1, 5>},
    {LimitRowOneByOne<2, 1>, LimitRowOneByOne<2, 2>, LimitRowOneByOne<2, 3>,
     LimitRowOneByOne<2, 4>, LimitRowOneByOne<2, 5>},
    {LimitRowOneByOne<3, 1>, LimitRowOneByOne<3, 2>, LimitRowOneByOne<3, 3>,
     LimitRowOneByOne<3, 4>, LimitRowOneByOne<3, 5>},
    {LimitRowOneByOne<4, 1>, LimitRowOneByOne<4, 2>, LimitRowOneByOne<4, 3>,
     LimitRowOneByOne<4, 4>, LimitRowOneByOne<4, 5>},
};

void ScalarKernel(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  const LimiterSettings& settings, float tonalDivisor) noexcept {
  const auto axis = static_cast<int32_t>(settings.reductionAxis);
  const auto method = static_cast<int32_t>(settings.reductionMethod);
  kScalarKernels[axis - 1][method - 1](in, out, count, settings, tonalDivisor);
}

VectorLimitRowKernel KernelFor(InstructionSet set) noexcept {
  switch (set) {
    case InstructionSet::kScalar:
      return ScalarKernel;
    case InstructionSet::kSse2:
      return LimitRowSse2;
    case InstructionSet::kAvx2:
      return LimitRowAvx2;
    case InstructionSet::kAvx512:
      return LimitRowAvx512;
  }
  return ScalarKernel;
}

}  // namespace

void LimitRowOn(InstructionSet set, const WorkingPixel* in, WorkingPixel* out, int32_t count,
                const LimiterSettings& settings) noexcept {
  const auto axis = static_cast<int32_t>(settings.reductionAxis);
  const auto method = static_cast<int32_t>(settings.reductionMethod);
  if (axis < 1 || axis > 4 || method < 1 || method > 5) {
    // Nothing is limited; the pixels pass through bit for bit.
    if (in != out) {
      for (int32_t i = 0; i < count; ++i) {
        out[i] = in[i];
      }
    }
    return;
  }
  KernelFor(set)(in, out, count, settings, TonalDivisor(settings));
}

void LimitRowScalar(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                    const LimiterSettings& settings) noexcept {
  LimitRowOn(InstructionSet::kScalar, in, out, count, settings);
}
