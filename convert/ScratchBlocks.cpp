// Transient scratch memory: 16-byte aligned blocks, each carved from an
// allocation of its own. The token and the release value carry what giving
// the block back needs, so the library keeps no record of live blocks: the
// token is the block's address, the release value the allocation's start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "convert/LibraryCalls.h"

namespace vl::converter {
namespace {

constexpr uint64_t kScratchAlignment = 16;

// Far above the widest row the pipeline can ask for (16 x INT32_MAX bytes),
// and below what any allocator takes without failing loudly.
constexpr uint64_t kMaxScratchBytes = uint64_t{1} << 36;

struct GrantedBlock {
  void* data = nullptr;
  uint64_t token = 0;
  uint64_t releaseValue = 0;
};

GrantedBlock Allocate(uint64_t byteCount) noexcept {
  if (byteCount > kMaxScratchBytes) {
    return {};
  }
  // One alignment more than asked for: the block starts on a boundary
  // whatever the allocator gives, and a byte count of 0 still gets a block.
  void* base = std::malloc(static_cast<std::size_t>(byteCount + kScratchAlignment));
  if (base == nullptr) {
    return {};
  }
  const auto start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t padding = (kScratchAlignment - start % kScratchAlignment) % kScratchAlignment;
  void* data = static_cast<unsigned char*>(base) + padding;
  // 16-byte aligned and never 0.
  return {data, reinterpret_cast<uintptr_t>(data), start};
}

// Only what the pair itself shows can be checked: an aligned token lying less
// than the alignment above a non-null base. That turns away values left at 0
// or shifted and most made-up ones; a block given back twice cannot be told
// from one given back once.
void* AllocationOf(uint64_t token, uint64_t releaseValue) noexcept {
  if (token == 0 || releaseValue == 0 || token % kScratchAlignment != 0 || token < releaseValue ||
      token - releaseValue >= kScratchAlignment) {
    return nullptr;
  }
  // The release value is the allocation's own address, handed out as a number.
  return reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
      static_cast<uintptr_t>(releaseValue));
}

}  // namespace

void* AllocateBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue) noexcept {
  GrantedBlock block;
  // Without both slots nobody could ever give the block back: none is made.
  if (token != nullptr && releaseValue != nullptr) {
    block = Allocate(byteCount);
  }
  if (token != nullptr) {
    *token = block.token;
  }
  if (releaseValue != nullptr) {
    *releaseValue = block.releaseValue;
  }
  return block.data;
}

void FreeBlock(uint64_t token, uint64_t releaseValue) noexcept {
  std::free(AllocationOf(token, releaseValue));
}

}  // namespace vl::converter
