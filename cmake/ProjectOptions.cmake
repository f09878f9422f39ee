# Compiler settings every target of the project shares.
#
# Floating point is part of the plug-in's contract: every build (Linux,
# Windows, scalar, SIMD) must give bit-identical pixels, so contraction into
# fused multiply-adds is off and no fast-math flag is ever used.

option(VL_WERROR "Treat compiler warnings as errors" ON)
option(VL_BUILD_TESTS "Build the tests" ON)
option(VL_BUILD_BENCHMARKS "Build the benchmarks" ON)
option(VL_BUILD_TOOLS "Build the videolimiter command-line program" ON)
option(VL_BUILD_FUZZERS "Build the libFuzzer harnesses (clang; the fuzz preset)" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# -Wswitch-enum: a switch over an enum names every value, so a new one is a
# compile error wherever it needs handling.
add_compile_options(-Wall -Wextra -Wpedantic -Wswitch-enum -ffp-contract=off)
if(VL_WERROR)
  add_compile_options(-Werror)
endif()

if(CMAKE_CXX_FLAGS MATCHES "fast-math|Ofast")
  message(FATAL_ERROR "fast-math changes the plug-in's pixels; build without it")
endif()

# vl_target_instruction_set(SOURCE SET): builds one kernel file for a wider
# instruction set (avx2, avx512, or avx512bw: AVX-512F with AVX-512BW) than
# the rest of the project, which stays on the x86-64 baseline; the kernel
# runs only where the processor has the set.
# The flags enable that set alone, never -mfma: every path rounds as the
# scalar code does. (AVX-512F has fused multiply-adds of its own; the
# compiler may not contract into them, and a kernel writes one only where a
# test shows it gives the scalar code's bits.) Windows x64 keeps its stack
# only 16-byte aligned, and GCC may spill wide vectors there with aligned
# moves: the assembler turns those into unaligned ones.
function(vl_target_instruction_set source set)
  if(set STREQUAL "avx2")
    set(flags -mavx2)
  elseif(set STREQUAL "avx512")
    set(flags -mavx512f)
  elseif(set STREQUAL "avx512bw")
    set(flags -mavx512f -mavx512bw)
  else()
    message(FATAL_ERROR "unknown instruction set ${set}")
  endif()
  if(WIN32)
    list(APPEND flags -Wa,-muse-unaligned-vector-move)
  endif()
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${flags})
endfunction()
