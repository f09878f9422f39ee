// How many threads the codec libraries run beside the program's own workers:
// by default as many as each finds useful (about one per core), or at most
// --threads N each when the user gives it, so that several processes of a
// few threads each can share one machine.
#pragma once

#include "tools/media/LibavHandles.h"

namespace vltool {

// The thread count for a decoder or encoder that would take `wanted` (0: as
// many as the library finds useful) under the bound `most` (0: none).
int BoundedThreadCount(int wanted, int most);

// An encoder's threads bounded by `most` (0: left as they are): its thread
// count, and for a library that keeps a pool of its own beside it (x265's
// thread pools, SVT-AV1's logical processors) that option too, unless the
// user's options already set it.
void BoundEncoderThreads(const AVCodec& codec, int most, AVCodecContext& context,
                         AVDictionary** options);

}  // namespace vltool
