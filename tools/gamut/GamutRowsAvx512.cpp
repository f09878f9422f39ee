// The gamut stage's row kernels built with -mavx512f alone (no fused
// multiply-add): sixteen lanes, the same roundings.
#include "tools/gamut/GamutRowsBody.h"
#include "tools/measure/SampleLanesAvx512.h"

namespace vltool {

GamutRowKernels GamutRowsAvx512() {
  return GamutRowKernelsOn<Avx512SampleLanes>();
}

}  // namespace vltool
