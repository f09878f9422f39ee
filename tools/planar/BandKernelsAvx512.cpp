// The band kernels built with -mavx512f alone (no contracted multiply-add):
// sixteen lanes a register, the reference's bits.
#include "tools/planar/Avx512SampleLanes.h"
#include "tools/planar/WideBandKernels.h"
#include "tools/planar/WideBandKernelsBody.h"

namespace vltool::detail {

namespace {

constexpr BandKernels kAvx512Kernels = WideBandKernelsOn<Avx512SampleLanes>();

}  // namespace

const BandKernels& BandKernelsAvx512() noexcept {
  return kAvx512Kernels;
}

}  // namespace vltool::detail
