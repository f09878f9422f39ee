// The band kernels built with -mavx2 alone (no fused multiply-add): eight
// lanes a register, the reference's bits.
#include "tools/planar/Avx2SampleLanes.h"
#include "tools/planar/ChromaKeysWide.h"
#include "tools/planar/WideBandKernels.h"
#include "tools/planar/WideBandKernelsBody.h"

namespace vltool::detail {

namespace {

constexpr BandKernels kAvx2Kernels =
    WideBandKernelsOn<Avx2SampleLanes, Avx2SampleLanes, Avx2Keys>();

}  // namespace

const BandKernels& BandKernelsAvx2() noexcept {
  return kAvx2Kernels;
}

}  // namespace vltool::detail
