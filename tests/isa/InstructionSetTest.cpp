// The instruction set the kernels run on: the processor's widest, unless
// VIDEOLIMITER_ISA names another one it has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "isa/InstructionSet.h"

namespace {

InstructionSet Widest() {
  InstructionSet widest = InstructionSet::kScalar;
  for (InstructionSet set : kInstructionSets) {
    if (ProcessorSupports(set)) {
      widest = set;
    }
  }
  return widest;
}

// Restores the variable as the test found it.
class WithOverride : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("VIDEOLIMITER_ISA");
    had_ = before != nullptr;
    before_ = had_ ? before : "";
  }
  void TearDown() override {
    if (had_) {
      setenv("VIDEOLIMITER_ISA", before_.c_str(), 1);
    } else {
      unsetenv("VIDEOLIMITER_ISA");
    }
  }

 private:
  bool had_ = false;
  std::string before_;
};

TEST_F(WithOverride, EveryNamedSetTheProcessorHasIsChosen) {
  EXPECT_TRUE(ProcessorSupports(InstructionSet::kScalar));
  EXPECT_TRUE(ProcessorSupports(InstructionSet::kSse2));
  for (InstructionSet set : kInstructionSets) {
    setenv("VIDEOLIMITER_ISA", std::string(InstructionSetName(set)).c_str(), 1);
    EXPECT_EQ(ChosenInstructionSet(), ProcessorSupports(set) ? set : Widest())
        << InstructionSetName(set);
  }
}

TEST_F(WithOverride, WithoutAKnownNameTheWidestIsChosen) {
  unsetenv("VIDEOLIMITER_ISA");
  EXPECT_EQ(ChosenInstructionSet(), Widest());
  for (const char* other : {"", "AVX2", "avx", "sse2 ", "neon"}) {
    setenv("VIDEOLIMITER_ISA", other, 1);
    EXPECT_EQ(ChosenInstructionSet(), Widest()) << "'" << other << "'";
  }
}

}  // namespace
