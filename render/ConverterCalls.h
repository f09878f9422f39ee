// The row pipeline's two calls into the host's image-conversion library:
// format translation and row conversion. The scratch row's calls are
// ScratchBlockHolder's.
#pragma once

#include <cstdint>

// The converter's format number for a host four-character code: the code
// becomes the host's pixel-format record, the record a format number.
int32_t TranslatePixelFormat(uint32_t code);

// Converts rows between two converter formats, alpha included.
void ConvertImageRows(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                      int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount, int32_t rowCount);
