// The program's own test picture, for a run with no input: colour bars at
// 100 % and 75 %, a neutral luma ramp from -10 % to 110 %, and the primaries
// and secondaries with their chroma raised a quarter beyond full saturation,
// so every window of the effect has something to catch.
#pragma once

#include <cstdint>

#include "tools/frame/Frame.h"

namespace vltool {

inline constexpr int32_t kTestFrameWidth = 960;
inline constexpr int32_t kTestFrameHeight = 540;

// In the working layout "VUya"; any size of at least 8 x 4.
Frame MakeTestFrame(int32_t width = kTestFrameWidth, int32_t height = kTestFrameHeight);

}  // namespace vltool
