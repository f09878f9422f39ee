// The check that a written video file decodes: its video stream read back
// from the file itself (not from the encoder's packets), so that what the
// muxer made of them counts too, e.g. a stream header the container's codec
// tag leaves out.
#pragma once

#include <cstdint>
#include <string>

namespace vltool {

// Reads stream `streamIndex` of the file at `path` to its end, decoding its
// first pictures (up to the second key picture, at most 12). Throws
// ToolError naming `name` when the file cannot be opened, a packet or
// picture decoded comes with a decoder's error (a damaged or concealed
// picture) or does not come back, or the stream holds another number of
// pictures than the `pictures` written. The decoder runs at most
// `mostThreads` threads (0: as many as it finds useful).
void CheckWrittenVideo(const std::string& path, const std::string& name, int streamIndex,
                       int64_t pictures, int mostThreads = 0);

}  // namespace vltool
