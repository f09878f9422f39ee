// The whole program: parses the command line, loads the module, renders,
// writes the outputs and the report. Returns the exit code; every failure has
// been told on stderr in one line by then.
#pragma once

#include <string>
#include <vector>

namespace vltool {

int RunVideoLimiter(const std::vector<std::string>& arguments);

}  // namespace vltool
