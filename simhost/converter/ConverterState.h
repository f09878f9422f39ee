// The library's own bookkeeping behind ConverterTestHooks.h: what each entry
// point reports after it has done its work. Never throws.
#pragma once

#include "simhost/converter/ConverterTestHooks.h"

namespace vl::converter {

// Counts the call and appends it to the log when the log is on.
void NoteConverterCall(const ConverterCall& call) noexcept;

// Takes one pending injected allocation failure; true if this call must fail.
bool TakeInjectedAllocationFailure() noexcept;

// Live-block bookkeeping of the scratch allocator.
void NoteBlockGranted(uint64_t byteCount) noexcept;
void NoteBlockFreed(uint64_t byteCount) noexcept;

}  // namespace vl::converter
