// The band kernels of the sets wider than SSE2, each built in a file of its
// own with that set's flags (BandKernelsAvx2.cpp, BandKernelsAvx512.cpp).
#pragma once

#include "tools/planar/BandKernels.h"

namespace vltool::detail {

const BandKernels& BandKernelsAvx2() noexcept;
const BandKernels& BandKernelsAvx512() noexcept;

}  // namespace vltool::detail
