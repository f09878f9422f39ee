// Owns the pipeline's one scratch row for the length of one call: either a
// block the caller already has (its stack) or a transient host block, which
// it gives back in its destructor, so also when an exception leaves.
#pragma once

#include <cstdint>

#include "host/HostImageConverter.h"

// The largest scratch row kept on the stack: 16,384 pixels of four floats.
inline constexpr int64_t kMaxStackScratchBytes = 262144;

class ScratchBlockHolder {
 public:
  // With a block, uses it and asks the host for nothing. Without one, asks the
  // host for `byteCount` bytes (none when the count is 0); data() is null when
  // the host has no block to give.
  ScratchBlockHolder(void* block, uint64_t byteCount) {
    if (block != nullptr) {
      data_ = block;
    } else if (byteCount != 0) {
      data_ = AllocateScratchBlock(byteCount, &token_, &releaseValue_);
    }
  }
  ScratchBlockHolder(const ScratchBlockHolder&) = delete;
  ScratchBlockHolder& operator=(const ScratchBlockHolder&) = delete;
  ~ScratchBlockHolder() { Release(); }

  void* data() const noexcept { return data_; }

  // Gives a host block back once; a caller's block needs nothing.
  void Release() {
    if (token_ != 0) {
      FreeScratchBlock(token_, releaseValue_);
    }
    data_ = nullptr;
    token_ = 0;
  }

 private:
  uint64_t token_ = 0;  // not 0 while a host block has to be given back
  void* data_ = nullptr;
  uint64_t releaseValue_ = 0;
};
