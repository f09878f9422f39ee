// The check that a written video file decodes: its video stream read back
// from the file itself (not from the encoder's packets), so that what the
// muxer made of them counts too, e.g. a stream header the container's codec
// tag leaves out.
#pragma once

#include <cstdint>
#include <string>

namespace vltool {

// Decodes stream `streamIndex` of the file at `path` to its end. Throws
// ToolError naming `name` when the file cannot be opened, a packet or
// picture comes with a decoder's error (a damaged or concealed picture), or
// the stream gives another number of pictures than the `pictures` written.
void CheckWrittenVideo(const std::string& path, const std::string& name, int streamIndex,
                       int64_t pictures);

}  // namespace vltool
