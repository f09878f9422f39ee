// What tests can see and steer of the image-conversion library: call
// counters, an optional log of every call in order, and fault injection for
// scratch blocks.
//
// This is the host library's own state, not the plug-in's: the plug-in never
// includes this header. Only the instrumented build of the library has it
// (CMake target vl_image_converter_instrumented, which tests link); the plain
// build that the module links keeps no state. Every counter is atomic and the
// log is guarded, so renders on several threads may run while a test reads
// them. The state is process-wide; a test that asserts exact counts calls
// ResetConverterState() first and renders on one thread only.
//
// Typical use in a row-pipeline test:
//
//   ResetConverterState();
//   EnableConverterCallLog(true);
//   RenderRows(...);
//   std::vector<ConverterCall> calls = TakeConverterCallLog();
//   // per row, for "bgra" in and out:
//   //   kRecordFromCode(code), kFormatFromRecord(code -> format),
//   //   kConvertImage(format -> 2309), kRecordFromCode, kFormatFromRecord,
//   //   kConvertImage(2309 -> format)
#pragma once

#include <cstdint>
#include <vector>

namespace vl::converter {

// Totals since the last ResetConverterState().
struct ConverterCounters {
  uint64_t recordFromCodeCalls;    // HostPixelFormatRecordFromCode
  uint64_t formatFromRecordCalls;  // HostConverterFormatFromRecord
  uint64_t unknownFormatRecords;   // ... of which answered -1
  uint64_t convertCalls;           // ConvertImage, every call
  uint64_t convertRefusals;        // ... of which returned non-zero, nothing written
  uint64_t convertedPixels;        // pixelCount x rowCount of the accepted calls
  uint64_t allocateCalls;          // AllocateScratchBlock, every call
  uint64_t allocationsGranted;     // ... of which returned a block
  uint64_t allocationsRefused;     // ... of which returned null (injected or real)
  uint64_t freeCalls;              // FreeScratchBlock, every call
  uint64_t freesAccepted;          // ... of which gave back a live block
  uint64_t freesRejected;          // ... token 0, unknown, already freed or wrong value
  uint64_t blocksLive;             // granted minus accepted frees (not reset)
  uint64_t bytesLive;              // byte counts asked for by the live blocks (not reset)
};

ConverterCounters ReadConverterCounters();

// Zeroes the call counters, empties and switches off the call log and cancels
// pending fault injection. Live blocks stay live (and counted).
void ResetConverterState();

// The next `count` calls of AllocateScratchBlock return null with token 0,
// whatever they ask for; 0 cancels. Calls after those succeed again.
void FailNextScratchAllocations(uint32_t count);

// One call as the log records it. Fields a kind does not use are 0.
struct ConverterCall {
  enum class Kind : uint8_t {
    kRecordFromCode,    // code
    kFormatFromRecord,  // code, result = format number (-1 unknown)
    kConvertImage,      // srcFormat, dstFormat, rowBytes, counts, mode, result
    kAllocateScratch,   // byteCount, token (0 when refused)
    kFreeScratch,       // token, result = 0 accepted, 1 rejected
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

// Off after ResetConverterState(). While on, every call is appended.
void EnableConverterCallLog(bool enabled);

// Returns the calls logged so far, oldest first, and empties the log.
std::vector<ConverterCall> TakeConverterCallLog();

}  // namespace vl::converter
