// The host's image-conversion library as the pipeline tests link it in place
// of convert/'s C entry points: every call of host/HostImageConverter.h is
// written down and then made on the real library (convert/LibraryCalls.h),
// so pixels come out as the module makes them. A test can have scratch
// allocations refused, or one conversion refused mid-frame, the two ways the
// host's library can fail the pipeline.
//
// Its state is the test program's, one thread at a time: a test calls
// Reset() before the calls it looks at.
#pragma once

#include <cstdint>
#include <vector>

namespace recording_converter {

// One call as it was made. Fields a kind does not use are 0.
struct ConverterCall {
  enum class Kind : uint8_t {
    kRecordFromCode,    // code
    kFormatFromRecord,  // code, result = format number (-1 unknown)
    kConvertImage,      // formats, row bytes, counts, mode, src, dst, result
    kAllocateScratch,   // byteCount, token (0 when refused), dst = the block
    kFreeScratch,       // token, result = 0 given back, 1 turned away
  };
  Kind kind = Kind::kRecordFromCode;
  uint32_t code = 0;
  int32_t srcFormat = 0;
  int32_t dstFormat = 0;
  int32_t srcRowBytes = 0;
  int32_t dstRowBytes = 0;
  int32_t pixelCount = 0;
  int32_t rowCount = 0;
  int32_t mode = 0;
  int32_t result = 0;
  const void* src = nullptr;
  const void* dst = nullptr;
  uint64_t byteCount = 0;
  uint64_t token = 0;
};

// Empties the log and cancels pending refusals. Blocks still out stay out.
void Reset();

// The calls since the last Reset() or TakeCalls(), oldest first.
std::vector<ConverterCall> TakeCalls();

// Host blocks handed out and not yet given back, over the whole program. A
// FreeScratchBlock pair that is not one of them is turned away (logged with
// result 1) instead of reaching the heap.
uint64_t LiveBlocks();

// The next `count` AllocateScratchBlock calls return null with 0 written to
// both values, as a host out of memory does.
void RefuseNextScratchBlocks(uint32_t count);

// The ConvertImage call `callsAhead` calls from now (0: the next one)
// returns kHostErrBadInput and writes nothing.
void RefuseConversion(uint32_t callsAhead);

}  // namespace recording_converter
