#include "tools/planar/BandKernels.h"

#include "tools/planar/BandKernelsBody.h"
#include "tools/planar/WideBandKernels.h"

#if defined(__SSE2__)
#include "tools/planar/Sse2SampleLanes.h"
#endif

namespace vltool::detail {

namespace {

constexpr BandKernels kScalarKernels = BandKernelsOn<void>();
#if defined(__SSE2__)
constexpr BandKernels kSse2Kernels = BandKernelsOn<Sse2SampleLanes>();
#else
constexpr BandKernels kSse2Kernels = kScalarKernels;
#endif

const BandKernels& ScalarKernels() noexcept {
  return kScalarKernels;
}
const BandKernels& Sse2Kernels() noexcept {
  return kSse2Kernels;
}

// AVX2 and AVX-512 widen the float frames' and the shared-chroma kernels
// and keep SSE2's byte kernels (WideBandKernelsBody.h) but for the 8-bit
// chroma choice's rank lookups, which gather (ChromaKeysWide.h).
constexpr KernelsBySet<const BandKernels& (*)() noexcept> kKernels{
    ScalarKernels, Sse2Kernels, BandKernelsAvx2, BandKernelsAvx512};

}  // namespace

const BandKernels& BandKernelsFor(InstructionSet set) noexcept {
  return kKernels.For(set)();
}

}  // namespace vltool::detail
