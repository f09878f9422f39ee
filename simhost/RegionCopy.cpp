#include "simhost/RegionCopy.h"

#include <algorithm>
#include <cstring>

#include "convert/PixelFormatTraits.h"

namespace simhost {

int32_t BytesPerPixel(uint32_t format) {
  return static_cast<int32_t>(vl::converter::BytesPerPixelOf(format));
}

namespace {

// Moves the start of a span to 0 when it lies before the image, shortening it
// and moving the other image's start by the same amount.
void ClipStart(int64_t& start, int64_t& otherStart, int64_t& length) {
  if (start < 0) {
    otherStart -= start;
    length += start;
    start = 0;
  }
}

unsigned char* PixelAddress(const ImageRecord& image, int64_t x, int64_t y, int32_t bytesPerPixel) {
  return static_cast<unsigned char*>(image.pixels) + y * image.rowBytes + x * bytesPerPixel;
}

}  // namespace

int64_t CopyRegion(const ImageRecord& src, const ImageRecord& dst, const HostRect& srcRect,
                   const HostRect& dstRect, int32_t bytesPerPixel) {
  if (src.pixels == nullptr || dst.pixels == nullptr || bytesPerPixel <= 0) {
    return 0;
  }
  // 64-bit throughout: rectangle corners may be anywhere in 32-bit space.
  int64_t width =
      std::min(int64_t{srcRect.right} - srcRect.left, int64_t{dstRect.right} - dstRect.left);
  int64_t height =
      std::min(int64_t{srcRect.bottom} - srcRect.top, int64_t{dstRect.bottom} - dstRect.top);
  int64_t sx = srcRect.left;
  int64_t sy = srcRect.top;
  int64_t dx = dstRect.left;
  int64_t dy = dstRect.top;
  ClipStart(sx, dx, width);
  ClipStart(dx, sx, width);
  ClipStart(sy, dy, height);
  ClipStart(dy, sy, height);
  width = std::min({width, int64_t{src.width} - sx, int64_t{dst.width} - dx});
  height = std::min({height, int64_t{src.height} - sy, int64_t{dst.height} - dy});
  if (width <= 0 || height <= 0) {
    return 0;
  }
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
  for (int64_t row = 0; row < height; ++row) {
    // memmove: a copy within one image may overlap along a row.
    std::memmove(PixelAddress(dst, dx, dy + row, bytesPerPixel),
                 PixelAddress(src, sx, sy + row, bytesPerPixel), rowBytes);
  }
  return width * height;
}

}  // namespace simhost
