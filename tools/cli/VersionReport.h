// What --version prints: the program's version and the version of the module
// it loads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vltool {

// A module's version word as major.minor.bugfix: 0x80002 is "8.0.2".
std::string VersionWordText(int32_t word);

// Writes "videolimiter X.Y.Z", then loads the module, runs its global setup and
// writes "effect module X.Y.Z (PATH)". Throws ToolError when the module fails
// to load or set up, after the program's own line.
void PrintVersions(const std::string& modulePath, std::FILE* out);

}  // namespace vltool
