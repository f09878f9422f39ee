// Which AVC-Intra class (as libx264's avcintra-class names them) an
// intra-only H.264 stream is coded as: its Intra profile, chroma format,
// picture size, frame rate and the size of its pictures. Pure arithmetic.
#pragma once

#include <cstdint>

#include "tools/media/AvcSequenceHeader.h"

namespace vltool {

// 50, 100 or 200; 0 when the stream is not an AVC-Intra class that libx264
// writes (another profile, size or frame rate, or pictures of another size).
// `width` and `height` are the shown picture's; `bitsPerPicture` the coded
// size of one picture.
int AvcIntraClass(const AvcSequenceHeader& header, int width, int height, int rateNum,
                  int rateDen, int64_t bitsPerPicture);

}  // namespace vltool
