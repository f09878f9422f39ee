// The band kernels built with -mavx512f alone (no contracted multiply-add):
// sixteen lanes a register, the reference's bits.

// First: it includes the intrinsics with GCC's warnings about them quieted.
#include "tools/planar/Avx512SampleLanes.h"

#include "tools/planar/Avx2SampleLanes.h"
#include "tools/planar/ChromaKeysWide.h"
#include "tools/planar/WideBandKernels.h"
#include "tools/planar/WideBandKernelsBody.h"

namespace vltool::detail {

namespace {

// 16-bit lanes are AVX-512BW's: the kernels on words take AVX2's, which
// every AVX-512F processor runs.
constexpr BandKernels kAvx512Kernels =
    WideBandKernelsOn<Avx512SampleLanes, Avx2SampleLanes, Avx512Keys>();

}  // namespace

const BandKernels& BandKernelsAvx512() noexcept {
  return kAvx512Kernels;
}

}  // namespace vltool::detail
