// Where the frei0r plug-in finds the effect module: the file named by
// VIDEOLIMITER_MODULE if set, else the one installed with the plug-in
// (PREFIX/lib/frei0r-1/videolimiter.so -> PREFIX/lib/videolimiter/), else the
// one built together with it.
#pragma once

#include <string>

namespace vlfrei0r {

std::string PluginModulePath();

}  // namespace vlfrei0r
