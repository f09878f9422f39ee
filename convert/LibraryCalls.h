// The library's five calls under C++ names. The C entry points of
// host/HostImageConverter.h (HostEntryPoints.cpp) forward to these one for
// one; anything that stands between a caller and the library, as the row
// pipeline's tests do to watch and refuse calls, forwards here too.
#pragma once

#include <cstdint>

#include "host/HostImageConverter.h"

namespace vl::converter {

HostPixelFormatRecord* RecordFromCode(uint32_t code, HostPixelFormatRecord* storage) noexcept;
int32_t FormatFromRecord(HostPixelFormatRecord record) noexcept;
int32_t ConvertRows(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                    int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount, int32_t rowCount,
                    int32_t mode) noexcept;
void* AllocateBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue) noexcept;
void FreeBlock(uint64_t token, uint64_t releaseValue) noexcept;

}  // namespace vl::converter
