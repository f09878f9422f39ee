// Which pixels a render changed. (Files are judged on their stored samples:
// PictureLegality.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace vltool {

// Pixels whose bytes differ between two frames of one layout and size.
uint64_t CountChangedPixels(const unsigned char* a, const unsigned char* b, size_t pixelCount,
                            size_t bytesPerPixel);

}  // namespace vltool
