// The library's C interface (host/HostImageConverter.h), each call handed to
// its C++ counterpart.
#include "convert/LibraryCalls.h"
#include "host/HostImageConverter.h"

// Returns the caller's own storage, or null if given null; the code is not checked here, so an
// unknown one still yields a record.
extern "C" HostPixelFormatRecord* HostPixelFormatRecordFromCode(uint32_t code,
                                                                HostPixelFormatRecord* storage) {
  return vl::converter::RecordFromCode(code, storage);
}

// Looks up only the record's code, ignoring reserved: kPixelFormatBgra8 gives 2301, a code outside
// the table -1.
extern "C" int32_t HostConverterFormatFromRecord(HostPixelFormatRecord record) {
  return vl::converter::FormatFromRecord(record);
}

// Both formats are converter numbers such as 2309, not host codes.
extern "C" int32_t ConvertImage(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                                int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount,
                                int32_t rowCount, int32_t mode) {
  return vl::converter::ConvertRows(src, srcRowBytes, srcFormat, dst, dstRowBytes, dstFormat,
                                    pixelCount, rowCount, mode);
}

// Keep both outputs: FreeScratchBlock takes the token and release value, not the address.
extern "C" void* AllocateScratchBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue) {
  return vl::converter::AllocateBlock(byteCount, token, releaseValue);
}

// Returns nothing, so a caller cannot see a rejected free.
extern "C" void FreeScratchBlock(uint64_t token, uint64_t releaseValue) {
  vl::converter::FreeBlock(token, releaseValue);
}
