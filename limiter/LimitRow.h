// The row kernel: limits a row of working pixels, on the widest vector
// instruction set the processor has (or the one VIDEOLIMITER_ISA names).
#pragma once

#include <cstdint>

#include "isa/InstructionSet.h"
#include "limiter/LimitRowKernels.h"
#include "limiter/LimiterSettings.h"

// Limits `count` pixels of `in` into `out`, exactly as LimitPixel does one by
// one. `in` and `out` may be the same row; they never overlap partially. A
// caller that limits many rows asks for the instruction set once and calls
// LimitRowOn.
inline void LimitRow(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                     const LimiterSettings& settings) noexcept {
  LimitRowOn(ChosenInstructionSet(), in, out, count, settings);
}
