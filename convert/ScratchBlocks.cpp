// Transient scratch memory: 16-byte aligned blocks, each carved from an
// allocation of its own. The token and the release value carry what giving
// the block back needs: the release value is the allocation's start, and
// ConverterState.h says how each build forms the token and checks the pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/HostImageConverter.h"
#include "convert/ConverterState.h"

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
  if (TakeInjectedAllocationFailure() || byteCount > kMaxScratchBytes) {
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
  const uint64_t token = IssueScratchToken(data, base, byteCount);
  if (token == 0) {
    std::free(base);
    return {};
  }
  return {data, token, start};
}

bool Free(uint64_t token, uint64_t releaseValue) noexcept {
  const RedeemedBlock block = RedeemScratchToken(token, releaseValue);
  if (block.base == nullptr) {
    return false;
  }
  std::free(block.base);
  return true;
}

}  // namespace
}  // namespace vl::converter

extern "C" void* AllocateScratchBlock(uint64_t byteCount, uint64_t* token, uint64_t* releaseValue) {
  vl::converter::GrantedBlock block;
  // Without both slots nobody could ever give the block back: none is made.
  if (token != nullptr && releaseValue != nullptr) {
    block = vl::converter::Allocate(byteCount);
  }
  if (token != nullptr) {
    *token = block.token;
  }
  if (releaseValue != nullptr) {
    *releaseValue = block.releaseValue;
  }
  vl::converter::NoteConverterCall({.kind = vl::converter::ConverterCall::Kind::kAllocateScratch,
                                    .src = nullptr,
                                    .dst = block.data,
                                    .byteCount = byteCount,
                                    .token = block.token});
  return block.data;
}

extern "C" void FreeScratchBlock(uint64_t token, uint64_t releaseValue) {
  const bool accepted = vl::converter::Free(token, releaseValue);
  vl::converter::NoteConverterCall({.kind = vl::converter::ConverterCall::Kind::kFreeScratch,
                                    .result = accepted ? 0 : 1,
                                    .token = token});
}
