// Where the program finds the effect module when --module is not given.
#pragma once

#include <string>

namespace vltool {

// The module file beside the running program if there is one, else the one
// installed with it (lib/videolimiter/ under the program's prefix), otherwise
// the one built together with it.
std::string DefaultModulePath();

}  // namespace vltool
