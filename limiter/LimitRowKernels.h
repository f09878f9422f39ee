// The row kernels of the limiter, one per instruction set, each limiting a
// row exactly as LimitPixel does pixel by pixel, bit for bit.
#pragma once

#include <cstdint>

#include "isa/InstructionSet.h"
#include "limiter/LimiterSettings.h"

// How a kernel writes its output row.
enum class RowStores : int32_t {
  kCached,     // ordinary stores: the row is read again soon (a scratch row)
  kStreaming,  // past the caches, for a large frame written straight into its image
};

// Limits `count` pixels of `in` into `out` on `set` (which the processor must
// support). `in` and `out` may be the same row; they never overlap partially.
// An axis or method the limiter does not know passes the pixels through.
// Streaming stores apply on the vector paths to a 16-byte aligned `out`
// (whole cache lines only, and not where `out` lies just ahead of `in` in
// its page), and are complete (fenced) when the call returns.
void LimitRowOn(InstructionSet set, const WorkingPixel* in, WorkingPixel* out, int32_t count,
                const LimiterSettings& settings, RowStores stores = RowStores::kCached) noexcept;

// LimitPixel one pixel after the other: the reference, and what the vector
// kernels hand the end of a row and the odd pixel to.
void LimitRowScalar(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                    const LimiterSettings& settings) noexcept;

// The vector kernels, with the settings' tonal divisor; an axis or method
// the limiter does not know passes the row through. Each lives in a file
// built for its own set.
using VectorLimitRowKernel = void (*)(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                                      const LimiterSettings& settings, float tonalDivisor,
                                      RowStores stores) noexcept;
void LimitRowSse2(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  const LimiterSettings& settings, float tonalDivisor, RowStores stores) noexcept;
void LimitRowAvx2(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                  const LimiterSettings& settings, float tonalDivisor, RowStores stores) noexcept;
void LimitRowAvx512(const WorkingPixel* in, WorkingPixel* out, int32_t count,
                    const LimiterSettings& settings, float tonalDivisor, RowStores stores) noexcept;
