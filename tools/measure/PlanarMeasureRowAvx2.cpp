// The row measure built with -mavx2 alone (no fused multiply-add): eight
// lanes to a register instead of four, the same roundings.
#include "tools/measure/PlanarMeasureRow.h"

#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

void MeasurePlanarRowAvx2(const PlanarLimits& limits, const PlanarRow& row,
                          uint64_t* combinations, LaneExtremes& extremes) {
  MeasurePlanarRowBody(limits, row, combinations, extremes);
}

}  // namespace vltool
