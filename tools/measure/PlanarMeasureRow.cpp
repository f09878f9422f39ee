#include "tools/measure/PlanarMeasureRow.h"

#include "tools/measure/PlanarMeasureRowBody.h"

namespace vltool {

void MeasurePlanarRowBaseline(const PlanarLimits& limits, const PlanarRow& row,
                              uint64_t* combinations, LaneExtremes& extremes) {
  MeasurePlanarRowBody(limits, row, combinations, extremes);
}

}  // namespace vltool
