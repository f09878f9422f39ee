#include "isa/ChosenInstructionSet.h"

InstructionSet ChosenInstructionSet() noexcept {
  // Made once, under the guard the language gives a local static.
  static const InstructionSet chosen = InstructionSetFromEnvironment();
  return chosen;
}
