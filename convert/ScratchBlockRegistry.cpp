// The instrumented build's record of live scratch blocks: tokens are counted
// up and never used twice, so a block given back twice or a made-up token is
// turned away instead of reaching the heap, and tests see every live block.
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>

#include "convert/ConverterState.h"

namespace vl::converter {
namespace {

struct BlockRegistry {
  std::mutex mutex;
  std::map<uint64_t, RedeemedBlock> live;  // by token
  uint64_t lastToken = 0;
};

BlockRegistry& Registry() noexcept {
  static BlockRegistry registry;
  return registry;
}

}  // namespace

uint64_t IssueScratchToken(void* /*data*/, void* base, uint64_t byteCount) noexcept {
  uint64_t token = 0;
  try {
    BlockRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    token = ++registry.lastToken;
    registry.live.emplace(token, RedeemedBlock{base, byteCount});
  } catch (const std::exception&) {
    return 0;
  }
  NoteBlockGranted(byteCount);
  return token;
}

RedeemedBlock RedeemScratchToken(uint64_t token, uint64_t releaseValue) noexcept {
  if (token == 0) {
    return {nullptr, 0};
  }
  RedeemedBlock block{nullptr, 0};
  try {
    BlockRegistry& registry = Registry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.live.find(token);
    if (found == registry.live.end() ||
        reinterpret_cast<uintptr_t>(found->second.base) != releaseValue) {
      return {nullptr, 0};
    }
    block = found->second;
    registry.live.erase(found);
  } catch (const std::exception&) {
    return {nullptr, 0};
  }
  NoteBlockFreed(block.byteCount);
  return block;
}

}  // namespace vl::converter
