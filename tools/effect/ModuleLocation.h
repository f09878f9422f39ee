// Where the program finds the effect module when --module is not given, and
// its other files.
#pragma once

#include <string>

namespace vltool {

// The module file beside the running program if there is one, else the one
// installed with it (lib/videolimiter/ under the program's prefix), otherwise
// the one built together with it.
std::string DefaultModulePath();

// The same for any file installed beside the module: `fileName` beside the
// program, else in the module's installed folder, else `builtPath`.
std::string LocateBesideProgram(const std::string& fileName, const std::string& builtPath);

}  // namespace vltool
