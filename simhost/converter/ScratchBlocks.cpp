// Transient scratch memory: 16-byte aligned blocks, each with a token that
// is never reused, so a block given back twice or a made-up token is
// rejected instead of corrupting the heap.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <new>

#include "host/HostImageConverter.h"
#include "simhost/converter/ConverterState.h"

namespace {

using vl::converter::ConverterCall;

constexpr std::align_val_t kScratchAlignment{16};

// Far above the widest row the pipeline can ask for (16 x INT32_MAX bytes),
// and below what any allocator takes without failing loudly.
constexpr uint64_t kMaxScratchBytes = uint64_t{1} << 36;

struct LiveBlock {
  void* data;
  uint64_t byteCount;
};

struct BlockRegistry {
  std::mutex mutex;
  std::map<uint64_t, LiveBlock> live;  // by token
  uint64_t lastToken = 0;
};

BlockRegistry& Registry() noexcept {
  static BlockRegistry registry;
  return registry;
}

void* Allocate(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue) noexcept {
  *token = 0;
  *releaseValue = 0;
  if (vl::converter::TakeInjectedAllocationFailure()) {
    return nullptr;
  }
  if (byteCount > kMaxScratchBytes) {
    return nullptr;
  }
  const std::size_t size = byteCount == 0 ? 1 : static_cast<std::size_t>(byteCount);
  void* data = ::operator new(size, kScratchAlignment, std::nothrow);
  if (data == nullptr) {
    return nullptr;
  }
  try {
    BlockRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    const uint64_t newToken = ++registry.lastToken;
    registry.live.emplace(newToken, LiveBlock{data, byteCount});
    *token = newToken;
    *releaseValue = reinterpret_cast<uintptr_t>(data);
  } catch (const std::exception&) {
    ::operator delete(data, kScratchAlignment);
    return nullptr;
  }
  vl::converter::NoteBlockGranted(byteCount);
  return data;
}

bool Free(uint64_t token, uint64_t releaseValue) noexcept {
  if (token == 0) {
    return false;
  }
  LiveBlock block{};
  try {
    BlockRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.live.find(token);
    if (found == registry.live.end() ||
        reinterpret_cast<uintptr_t>(found->second.data) != releaseValue) {
      return false;
    }
    block = found->second;
    registry.live.erase(found);
  } catch (const std::exception&) {
    return false;
  }
  ::operator delete(block.data, kScratchAlignment);
  vl::converter::NoteBlockFreed(block.byteCount);
  return true;
}

}  // namespace

extern "C" void* AllocateScratchBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue) {
  uint64_t tokenSlot = 0;
  uint64_t releaseSlot = 0;
  void* data = Allocate(byteCount, &tokenSlot, &releaseSlot);
  if (token != nullptr) {
    *token = tokenSlot;
  }
  if (releaseValue != nullptr) {
    *releaseValue = releaseSlot;
  }
  if (data != nullptr && token == nullptr) {
    // Nobody could ever give this block back: do not hand it out.
    Free(tokenSlot, releaseSlot);
    data = nullptr;
    tokenSlot = 0;
  }
  vl::converter::NoteConverterCall({.kind = ConverterCall::Kind::kAllocateScratch,
                                    .src = nullptr,
                                    .dst = data,
                                    .byteCount = byteCount,
                                    .token = tokenSlot});
  return data;
}

extern "C" void FreeScratchBlock(uint64_t token, uint64_t releaseValue) {
  const bool accepted = Free(token, releaseValue);
  vl::converter::NoteConverterCall(
      {.kind = ConverterCall::Kind::kFreeScratch, .result = accepted ? 0 : 1, .token = token});
}
