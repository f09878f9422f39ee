// The instruction set the kernels run on: the processor's widest, unless
// VIDEOLIMITER_ISA names another one it has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "isa/InstructionSet.h"

namespace {

constexpr InstructionSetBits SetsUpTo(InstructionSet widest) {
  InstructionSetBits bits = 0;
  for (InstructionSet set : kInstructionSets) {
    bits |= set <= widest ? InstructionSetBit(set) : 0;
  }
  return bits;
}

TEST(InstructionSet, EveryProcessorRunsTheScalarAndTheSse2Kernels) {
  EXPECT_TRUE(ProcessorSupports(InstructionSet::kScalar));
  EXPECT_TRUE(ProcessorSupports(InstructionSet::kSse2));
  for (InstructionSet set : kInstructionSets) {
    EXPECT_EQ((ProcessorInstructionSets() & InstructionSetBit(set)) != 0, ProcessorSupports(set))
        << InstructionSetName(set);
  }
}

// On processors up to each width: every named set it has is taken, a set it
// lacks leaves its widest.
TEST(InstructionSet, ANamedSetIsChosenWhereTheProcessorHasIt) {
  for (InstructionSet widest : kInstructionSets) {
    for (InstructionSet asked : kInstructionSets) {
      const std::string name(InstructionSetName(asked));
      EXPECT_EQ(InstructionSetFor(name.c_str(), SetsUpTo(widest)), asked <= widest ? asked : widest)
          << name << " on a processor up to " << InstructionSetName(widest);
    }
  }
  // A processor with a gap takes the widest it has, and no set it lacks.
  const InstructionSetBits gap = SetsUpTo(InstructionSet::kSse2) | InstructionSetBit(InstructionSet::kAvx512);
  EXPECT_EQ(InstructionSetFor(nullptr, gap), InstructionSet::kAvx512);
  EXPECT_EQ(InstructionSetFor("avx2", gap), InstructionSet::kAvx512);
  EXPECT_EQ(InstructionSetFor("sse2", gap), InstructionSet::kSse2);
}

TEST(InstructionSet, WithoutAKnownNameTheWidestIsChosen) {
  for (InstructionSet widest : kInstructionSets) {
    EXPECT_EQ(InstructionSetFor(nullptr, SetsUpTo(widest)), widest);
    for (const char* other : {"", "AVX2", "avx", "sse2 ", " avx512", "neon", "scalar\n"}) {
      EXPECT_EQ(InstructionSetFor(other, SetsUpTo(widest)), widest) << "'" << other << "'";
    }
  }
  // No set at all: the reference.
  EXPECT_EQ(InstructionSetFor("avx2", 0), InstructionSet::kScalar);
}

// Each set runs its own kernel (a wrong one may need a set the processor
// lacks); a value outside the enumeration runs the reference.
TEST(InstructionSet, EachSetRunsTheKernelListedForIt) {
  constexpr KernelsBySet<const char*> kKernels{"scalar", "sse2", "avx2", "avx512"};
  for (InstructionSet set : kInstructionSets) {
    EXPECT_EQ(kKernels.For(set), InstructionSetName(set));
  }
  EXPECT_EQ(std::string_view(kKernels.For(static_cast<InstructionSet>(4))), "scalar");
  EXPECT_EQ(std::string_view(kKernels.For(static_cast<InstructionSet>(-1))), "scalar");
}

// The module's per-command choice reads the variable by its name.
TEST(InstructionSet, TheEnvironmentNamesTheSet) {
  const char* before = std::getenv("VIDEOLIMITER_ISA");
  const std::string kept = before != nullptr ? before : "";
  // Both sets every processor has.
  for (InstructionSet set : {InstructionSet::kScalar, InstructionSet::kSse2}) {
    setenv("VIDEOLIMITER_ISA", std::string(InstructionSetName(set)).c_str(), 1);
    EXPECT_EQ(InstructionSetFromEnvironment(), set);
  }
  if (before != nullptr) {
    setenv("VIDEOLIMITER_ISA", kept.c_str(), 1);
  } else {
    unsetenv("VIDEOLIMITER_ISA");
  }
}

}  // namespace
