// The program's side of a run cut into segments that other processes (on
// other machines) limit, then joined again: where the input's key pictures
// are, the join, and the merged report. A segment itself is an ordinary run
// of the program with --segment (RunVideoLimiter).
#pragma once

#include "tools/cli/CommandLine.h"

namespace vltool {

// --keyframes, --join or --merge-reports; returns the exit code. Throws
// ToolError.
int RunSegmentCommand(const ToolOptions& options);

}  // namespace vltool
