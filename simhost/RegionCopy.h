// The host's rectangle copy between two images, clipped to both.
#pragma once

#include <cstdint>

#include "host/HostEffectInterface.h"

namespace simhost {

// Bytes of one pixel in a host pixel format, or 0 for a code the host does not know.
int32_t BytesPerPixel(uint32_t format);

// Copies the pixels of srcRect of `src` into dstRect of `dst`, both
// `bytesPerPixel` wide. The copied block is the smaller of the two rectangles,
// anchored at their top-left corners, then clipped so that no row or column
// outside either image is read or written. Rows follow each image's signed
// rowBytes. Returns the number of pixels copied.
int64_t CopyRegion(const ImageRecord& src, const ImageRecord& dst, const HostRect& srcRect,
                   const HostRect& dstRect, int32_t bytesPerPixel);

}  // namespace simhost
