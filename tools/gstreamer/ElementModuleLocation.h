// Where the element finds the effect module: installed, the element lies in
// PREFIX/lib/gstreamer-1.0/ and the module in PREFIX/lib/videolimiter/, found
// relative to the element's own file wherever the prefix is; otherwise the
// module built together with it.
#pragma once

#include <string>

namespace vltool {

std::string ModulePathForElement();

}  // namespace vltool
