// The vector instruction sets a row kernel can be built for, each one a
// superset of the one before it on the processors we run on, and which one
// the kernels run on.
#pragma once

#include <array>
#include <cstddef>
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

// The sets a processor runs, bit i for kInstructionSets[i].
using InstructionSetBits = uint32_t;
constexpr InstructionSetBits InstructionSetBit(InstructionSet set) noexcept {
  return InstructionSetBits{1} << static_cast<uint32_t>(set);
}
// This processor's.
InstructionSetBits ProcessorInstructionSets() noexcept;

// The widest of `available`, lowered to the one `asked` (VIDEOLIMITER_ISA's
// value, or null when it is not set) names when it names one of them; a
// set `available` lacks, or any other text, leaves the widest.
InstructionSet InstructionSetFor(const char* asked, InstructionSetBits available) noexcept;

// InstructionSetFor this processor and VIDEOLIMITER_ISA as it is now, read
// anew on every call (well under a microsecond). The module keeps nothing
// between calls, so it asks once per render command and hands the answer
// down; the converter, called through the host's interface, asks once per
// call. The program asks ChosenInstructionSet (isa/ChosenInstructionSet.h).
InstructionSet InstructionSetFromEnvironment() noexcept;

static_assert(static_cast<std::size_t>(kInstructionSets.back()) + 1 == kInstructionSets.size(),
              "the sets are numbered 0, 1, ... in kInstructionSets' order");

// One kernel per instruction set, and the one a set runs: the single place a
// set becomes a kernel. Each user lists its kernels in set order (a kernel
// may stand for more than one set), e.g.
//   constexpr KernelsBySet<RowKernel> kKernels{Scalar, Sse2, Avx2, Avx512};
//   kKernels.For(set)(row, count);
template <typename Kernel>
class KernelsBySet {
 public:
  constexpr KernelsBySet(Kernel scalar, Kernel sse2, Kernel avx2, Kernel avx512) noexcept
      : kernels_{scalar, sse2, avx2, avx512} {}

  // The first (the reference) for a value outside the enumeration.
  constexpr Kernel For(InstructionSet set) const noexcept {
    const auto index = static_cast<std::size_t>(set);
    return index < kernels_.size() ? kernels_[index] : kernels_[0];
  }

 private:
  std::array<Kernel, kInstructionSets.size()> kernels_;
};
