/*
 * Defines the C entry points for pixel format lookup, image conversion and scratch memory, passes
 * them on to vl::converter and logs what went through. One shared Recorder holds the log, the
 * scratch blocks still out and the refusals a test has armed. A test calls Reset, arms refusals if
 * it wants them, runs the code under test, then reads the log with TakeCalls and checks LiveBlocks
 * for leaks. Refusals must be armed after Reset, which clears them.
 */
#include "tests/render/RecordingConverter.h"

#include <map>
#include <utility>

#include "convert/LibraryCalls.h"
#include "host/HostImageConverter.h"

namespace recording_converter {
namespace {

struct Recorder {
  std::vector<ConverterCall> calls;
  std::map<uint64_t, uint64_t> liveBlocks;  // token -> release value
  uint32_t scratchRefusals = 0;
  int64_t conversionsUntilRefusal = -1;  // -1: none pending
};

// Built on first use, so an entry point called during static initialisation still finds a ready
// recorder.
Recorder& State() {
  static Recorder recorder;
  return recorder;
}

}  // namespace

// Leaves liveBlocks alone: a block handed out earlier still has to be freed, and forgetting it
// would turn its release into an unknown one that never reaches FreeBlock.
void Reset() {
  Recorder& r = State();
  r.calls.clear();
  r.scratchRefusals = 0;
  r.conversionsUntilRefusal = -1;
}

// Empties the log as it returns it, so a second call gives only what was recorded in between.
std::vector<ConverterCall> TakeCalls() {
  return std::exchange(State().calls, {});
}

uint64_t LiveBlocks() {
  return State().liveBlocks.size();
}

void RefuseNextScratchBlocks(uint32_t count) {
  State().scratchRefusals = count;
}

// Lets callsAhead conversions through and refuses the one after: 0 refuses the next, 2 the third.
// Only one is refused, as the counter then drops to -1, which means none pending.
void RefuseConversion(uint32_t callsAhead) {
  State().conversionsUntilRefusal = callsAhead;
}

}  // namespace recording_converter

using recording_converter::ConverterCall;
using recording_converter::State;

extern "C" HostPixelFormatRecord* HostPixelFormatRecordFromCode(uint32_t code,
                                                                HostPixelFormatRecord* storage) {
  State().calls.push_back({.kind = ConverterCall::Kind::kRecordFromCode, .code = code});
  return vl::converter::RecordFromCode(code, storage);
}

extern "C" int32_t HostConverterFormatFromRecord(HostPixelFormatRecord record) {
  const int32_t format = vl::converter::FormatFromRecord(record);
  State().calls.push_back(
      {.kind = ConverterCall::Kind::kFormatFromRecord, .code = record.code, .result = format});
  return format;
}

extern "C" int32_t ConvertImage(const void* src, int32_t srcRowBytes, int32_t srcFormat, void* dst,
                                int32_t dstRowBytes, int32_t dstFormat, int32_t pixelCount,
                                int32_t rowCount, int32_t mode) {
  auto& r = State();
  // Read before the countdown below, which would otherwise make the refusal come one call early.
  const bool refuse = r.conversionsUntilRefusal == 0;
  if (r.conversionsUntilRefusal >= 0) {
    --r.conversionsUntilRefusal;
  }
  // A refused conversion never reaches ConvertRows, so dst keeps its contents, but the call is
  // still logged with its error.
  const int32_t result =
      refuse ? kHostErrBadInput
             : vl::converter::ConvertRows(src, srcRowBytes, srcFormat, dst, dstRowBytes, dstFormat,
                                          pixelCount, rowCount, mode);
  r.calls.push_back({.kind = ConverterCall::Kind::kConvertImage,
                     .srcFormat = srcFormat,
                     .dstFormat = dstFormat,
                     .srcRowBytes = srcRowBytes,
                     .dstRowBytes = dstRowBytes,
                     .pixelCount = pixelCount,
                     .rowCount = rowCount,
                     .mode = mode,
                     .result = result,
                     .src = src,
                     .dst = dst});
  return result;
}

extern "C" void* AllocateScratchBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue) {
  auto& r = State();
  void* block = nullptr;
  if (r.scratchRefusals != 0) {
    --r.scratchRefusals;
    if (token != nullptr) *token = 0;
    if (releaseValue != nullptr) *releaseValue = 0;
  } else {
    block = vl::converter::AllocateBlock(byteCount, token, releaseValue);
  }
  // The token is read only when a block was granted; a refusal is logged with token 0 and adds no
  // live block.
  const uint64_t granted = block != nullptr ? *token : 0;
  if (granted != 0) {
    r.liveBlocks.emplace(granted, *releaseValue);
  }
  r.calls.push_back({.kind = ConverterCall::Kind::kAllocateScratch,
                     .dst = block,
                     .byteCount = byteCount,
                     .token = granted});
  return block;
}

extern "C" void FreeScratchBlock(uint64_t token, uint64_t releaseValue) {
  auto& r = State();
  const auto found = r.liveBlocks.find(token);
  // Both values must match what the allocation returned. A second release of the same block no
  // longer finds its token, so it is logged with result 1 and not passed on to FreeBlock.
  const bool live = found != r.liveBlocks.end() && found->second == releaseValue;
  if (live) {
    r.liveBlocks.erase(found);
    vl::converter::FreeBlock(token, releaseValue);
  }
  r.calls.push_back(
      {.kind = ConverterCall::Kind::kFreeScratch, .result = live ? 0 : 1, .token = token});
}
