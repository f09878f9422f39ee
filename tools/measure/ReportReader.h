// A JSON report as QualityReport::Json() writes it, read back into the
// report it was written from (the figures as far as the JSON spells them:
// counts exactly, extremes to their four decimals, which the writer spells
// the same again).
#pragma once

#include <string>

#include "tools/measure/QualityReport.h"

namespace vltool {

// Throws ToolError naming `name` when `text` is not such a report.
QualityReport ReadJsonReport(const std::string& text, const std::string& name);

}  // namespace vltool
