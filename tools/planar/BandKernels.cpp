#include "tools/planar/BandKernels.h"

#include "tools/planar/BandKernelsBody.h"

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

// The byte kernels move and compare samples; AVX2 and AVX-512 take SSE2's
// (no wider build of them has been tried).
constexpr KernelsBySet<const BandKernels*> kKernels{&kScalarKernels, &kSse2Kernels,
                                                    &kSse2Kernels, &kSse2Kernels};

}  // namespace

const BandKernels& BandKernelsFor(InstructionSet set) noexcept { return *kKernels.For(set); }

}  // namespace vltool::detail
