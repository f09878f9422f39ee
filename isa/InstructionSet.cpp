#include "isa/InstructionSet.h"

#include <cstdlib>

namespace {

// The override's name; tests and benchmarks set it to run every kernel on one path.
constexpr const char* kOverrideVariable = "VIDEOLIMITER_ISA";

}  // namespace

std::string_view InstructionSetName(InstructionSet set) noexcept {
  switch (set) {
    case InstructionSet::kScalar:
      return "scalar";
    case InstructionSet::kSse2:
      return "sse2";
    case InstructionSet::kAvx2:
      return "avx2";
    case InstructionSet::kAvx512:
      return "avx512";
  }
  return "scalar";
}

bool ProcessorSupports(InstructionSet set) noexcept {
#if defined(__x86_64__)
  // The compiler runtime fills its feature record once, when the module is
  // loaded (the operating system's support for the wide registers included);
  // asking again only reads it.
  switch (set) {
    case InstructionSet::kScalar:
    case InstructionSet::kSse2:
      return true;
    case InstructionSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    case InstructionSet::kAvx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return set == InstructionSet::kScalar;
#endif
}

InstructionSetBits ProcessorInstructionSets() noexcept {
  InstructionSetBits bits = 0;
  for (InstructionSet set : kInstructionSets) {
    bits |= ProcessorSupports(set) ? InstructionSetBit(set) : 0;
  }
  return bits;
}

InstructionSet InstructionSetFor(const char* asked, InstructionSetBits available) noexcept {
  InstructionSet widest = InstructionSet::kScalar;
  for (InstructionSet set : kInstructionSets) {
    widest = (available & InstructionSetBit(set)) != 0 ? set : widest;
  }
  if (asked == nullptr) {
    return widest;
  }
  for (InstructionSet set : kInstructionSets) {
    if (InstructionSetName(set) == asked) {
      return (available & InstructionSetBit(set)) != 0 ? set : widest;
    }
  }
  return widest;
}

InstructionSet InstructionSetFromEnvironment() noexcept {
  return InstructionSetFor(std::getenv(kOverrideVariable), ProcessorInstructionSets());
}
