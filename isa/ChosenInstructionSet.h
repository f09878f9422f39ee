// The program's instruction set: chosen once per process. Only the program,
// its tests and the benchmarks link it (vl_isa_process); the module keeps no
// state, so it may not, and asks InstructionSetFromEnvironment per command.
#pragma once

#include "isa/InstructionSet.h"

// InstructionSetFromEnvironment as it was on the first call, for the life of
// the process: VIDEOLIMITER_ISA set later changes nothing here. Safe to call
// from any thread.
InstructionSet ChosenInstructionSet() noexcept;
