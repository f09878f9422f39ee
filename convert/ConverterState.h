// The library's own bookkeeping: what each entry point reports after it has
// done its work, and how a scratch block's token is made and checked. Never
// throws.
//
// The library is built twice from the same sources. The plain build (what
// the module and the tools link) keeps no state at all: the calls below are
// empty inline functions and a scratch block's token is its own address. The
// instrumented build (VL_CONVERTER_INSTRUMENTED, for tests) counts and logs
// every call, injects allocation failures and keeps a registry of the live
// blocks behind ConverterTestHooks.h.
#pragma once

#include <cstdint>

#include "convert/ConverterTestHooks.h"

namespace vl::converter {

// What FreeScratchBlock needs to give a block back: the start of the
// allocation the block was carved from, and the size the caller asked for.
struct RedeemedBlock {
  void* base;
  uint64_t byteCount;
};

#if defined(VL_CONVERTER_INSTRUMENTED)

// Counts the call and appends it to the log when the log is on.
void NoteConverterCall(const ConverterCall& call) noexcept;

// Takes one pending injected allocation failure; true if this call must fail.
bool TakeInjectedAllocationFailure() noexcept;

// Enters a new block in the registry and returns its token (never used
// twice), or 0 when the registry cannot take it (the caller then frees it).
uint64_t IssueScratchToken(void* data, void* base, uint64_t byteCount) noexcept;

// Takes a live block out of the registry: the token must be one it issued
// and not yet redeemed, and releaseValue must be the block's. Anything else
// gives a null base and leaves the registry as it was.
RedeemedBlock RedeemScratchToken(uint64_t token, uint64_t releaseValue) noexcept;

// Live-block totals, kept by the registry as blocks come and go.
void NoteBlockGranted(uint64_t byteCount) noexcept;
void NoteBlockFreed(uint64_t byteCount) noexcept;

#else

inline void NoteConverterCall(const ConverterCall& /*call*/) noexcept {}

inline bool TakeInjectedAllocationFailure() noexcept {
  return false;
}

// The token is the block's address: 16-byte aligned and never 0.
inline uint64_t IssueScratchToken(void* data, void* /*base*/, uint64_t /*byteCount*/) noexcept {
  return reinterpret_cast<uintptr_t>(data);
}

// Without a registry only what the pair itself shows can be checked: an
// aligned token lying less than the alignment above a non-null base. That
// turns away values left at 0 or shifted and most made-up ones; a block
// given back twice cannot be told from one given back once.
inline RedeemedBlock RedeemScratchToken(uint64_t token, uint64_t releaseValue) noexcept {
  constexpr uint64_t kAlignment = 16;
  if (token == 0 || releaseValue == 0 || token % kAlignment != 0 || token < releaseValue ||
      token - releaseValue >= kAlignment) {
    return {nullptr, 0};
  }
  // The release value is the allocation's own address, handed out as a number.
  return {reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
              static_cast<uintptr_t>(releaseValue)),
          0};
}

#endif

}  // namespace vl::converter
