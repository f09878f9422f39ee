// What the module tells the host about itself. The property list among the
// module's resources declares the same values.
#pragma once

#include <cstdint>

inline constexpr int32_t kPluginVersionWord = 0x80002;  // written by global setup
inline constexpr uint32_t kGlobalOutputFlags = 0x8040;  // set by global setup
