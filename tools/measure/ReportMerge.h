// The report of a whole run from the reports of its segments (each a stretch
// of the same input's frames, limited on the same settings): their frames
// and gaps one after another; the totals, extremes and verdict follow from
// them as for a whole-file run.
#pragma once

#include <string>
#include <vector>

#include "tools/measure/QualityReport.h"

namespace vltool {

struct SegmentReport {
  std::string name;  // for messages
  QualityReport report;
};

// `parts` in frame order. Throws ToolError naming the part that does not
// follow on: another input, other settings or parameters, another picture
// size or format, a gap or an overlap in frames.
QualityReport MergeReports(const std::vector<SegmentReport>& parts);

}  // namespace vltool
