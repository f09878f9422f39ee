// Segments of one run joined into its whole output by stream copy: each
// segment a stretch of the input's frames written alone (--segment), their
// video packets one after another, and every other stream of the input
// copied once from the input, as a whole-file run writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/EncoderRequest.h"

namespace vltool {

struct JoinRequest {
  std::string input;                  // the file the segments were made from
  std::vector<std::string> segments;  // in frame order
  std::string outputName;             // picks the container
  std::string writePath;              // where the bytes go
  EncoderRequest encoder;             // only --audio-codec and --audio-opt apply
};

// Returns the number of video packets joined. Throws ToolError naming the
// segment that does not join: another codec, coding parameters or stream
// header than the first, a start on no key picture, a gap or an overlap in
// frames, frames of the input that no segment holds.
int64_t JoinSegments(const JoinRequest& request);

}  // namespace vltool
