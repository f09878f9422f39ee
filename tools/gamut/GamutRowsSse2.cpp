// The gamut stage's row kernels on the x86-64 baseline: four lanes.
#include "tools/gamut/GamutRowsBody.h"
#include "tools/measure/SampleLanesSse2.h"

namespace vltool {

GamutRowKernels GamutRowsSse2() {
  return GamutRowKernelsOn<Sse2SampleLanes>();
}

}  // namespace vltool
