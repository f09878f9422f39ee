// One row kernel per axis and method, in a table indexed by
// [axis - 1][method - 1], so a row loop carries no switch on either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "limiter/LimitRowKernels.h"
#include "limiter/ReductionChoices.h"

namespace limit_row_detail {

template <template <ReductionAxis, ReductionMethod> class KernelOf, ReductionAxis kAxis,
          int32_t... kMethodIndex>
constexpr std::array<VectorLimitRowKernel, kReductionMethodCount> KernelsOfAxis(
    std::integer_sequence<int32_t, kMethodIndex...>) {
  return {KernelOf<kAxis, static_cast<ReductionMethod>(kMethodIndex + 1)>::kKernel...};
}

template <template <ReductionAxis, ReductionMethod> class KernelOf, int32_t... kAxisIndex>
constexpr auto KernelsOfEveryAxis(std::integer_sequence<int32_t, kAxisIndex...>) {
  return std::array<std::array<VectorLimitRowKernel, kReductionMethodCount>, kReductionAxisCount>{
      KernelsOfAxis<KernelOf, static_cast<ReductionAxis>(kAxisIndex + 1)>(
          std::make_integer_sequence<int32_t, kReductionMethodCount>{})...};
}

}  // namespace limit_row_detail

// The kernels of one instruction set, by [axis - 1][method - 1]. A plain
// array: indexing it calls no function that a file built for another set
// might also have emitted.
struct LimitRowKernelTable {
  VectorLimitRowKernel kernels[kReductionAxisCount][kReductionMethodCount];
};

// KernelOf<axis, method>::kKernel for every known axis and method, built
// while compiling. Each kernel file keeps the result in a constant of its own
// (in an unnamed namespace): a table shared between files, even one named by
// a file's own KernelOf, may be merged by the linker into one.
template <template <ReductionAxis, ReductionMethod> class KernelOf>
consteval LimitRowKernelTable MakeLimitRowKernelTable() {
  const auto rows = limit_row_detail::KernelsOfEveryAxis<KernelOf>(
      std::make_integer_sequence<int32_t, kReductionAxisCount>{});
  LimitRowKernelTable table{};
  for (std::size_t axis = 0; axis < rows.size(); ++axis) {
    for (std::size_t method = 0; method < rows[axis].size(); ++method) {
      table.kernels[axis][method] = rows[axis][method];
    }
  }
  return table;
}
