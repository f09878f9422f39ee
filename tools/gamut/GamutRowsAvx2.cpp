// The gamut stage's row kernels built with -mavx2 alone (no fused
// multiply-add): eight lanes, the same roundings.
#include "tools/gamut/GamutRowsBody.h"
#include "tools/measure/SampleLanesAvx2.h"

namespace vltool {

GamutRowKernels GamutRowsAvx2() {
  return GamutRowKernelsOn<Avx2SampleLanes>();
}

}  // namespace vltool
