// The vector instruction sets a row kernel can be built for, each one a
// superset of the one before it on the processors we run on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

enum class InstructionSet : int32_t {
  kScalar,  // one pixel at a time, the reference every other path must match
  kSse2,    // four lanes; every x86-64 processor has it
  kAvx2,    // eight lanes
  kAvx512,  // sixteen lanes (AVX-512F)
};

inline constexpr std::array<InstructionSet, 4> kInstructionSets{
    InstructionSet::kScalar, InstructionSet::kSse2, InstructionSet::kAvx2, InstructionSet::kAvx512};

// "scalar", "sse2", "avx2" or "avx512": the names VIDEOLIMITER_ISA takes.
std::string_view InstructionSetName(InstructionSet set) noexcept;

// True when this processor (and its operating system) can run kernels of `set`.
bool ProcessorSupports(InstructionSet set) noexcept;

// The widest set this processor runs, lowered to the one VIDEOLIMITER_ISA
// names when that variable holds one of the names above (a set the processor
// lacks falls back to the widest it has). Nothing is kept: the processor's
// features and the environment are read on every call, which costs well under
// a microsecond, so callers ask once per frame or per converted block.
InstructionSet ChosenInstructionSet() noexcept;
