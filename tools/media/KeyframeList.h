// Where a video file's key pictures are, from its packets' key flags alone
// (nothing is decoded): where a run spread over many machines may cut it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vltool {

struct KeyframeList {
  int64_t frames = 0;   // video packets, each a picture
  int64_t rateNum = 0;  // the frame rate as the file gives it; 0/1 when it does not
  int64_t rateDen = 1;
  // 0-based frame numbers in display order (as --frames counts) of the
  // pictures a decoder can start on, ascending.
  std::vector<int64_t> keyframes;
  bool intraOnly = false;  // the codec codes each picture on its own
};

// Throws ToolError naming the file: unreadable, no video stream.
KeyframeList ListKeyframes(const std::string& path);

}  // namespace vltool
