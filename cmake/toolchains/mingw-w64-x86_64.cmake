# Cross build of the Windows x64 module with Debian's mingw-w64 toolchain
# (packages g++-mingw-w64-x86-64-posix and binutils-mingw-w64-x86-64).
#
# The -posix compilers give the C++ runtime its std::thread/std::mutex support;
# every program is linked statically so the module and the load driver need
# nothing beyond the system's own DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VL_MINGW_TRIPLE}-windres)

# Debian's mingw-w64 g++ 12 is an earlier snapshot than the native 12.2 and
# still reports members left out of a designated initializer, which C++20
# zero-initializes by definition; the native build keeps the warning.
set(CMAKE_CXX_FLAGS_INIT "-Wno-missing-field-initializers")

set(CMAKE_FIND_ROOT_PATH /usr/${VL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(VL_STATIC_RUNTIME_FLAGS "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VL_STATIC_RUNTIME_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${VL_STATIC_RUNTIME_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${VL_STATIC_RUNTIME_FLAGS}")

# Windows programs of the build run under Wine where it is installed (Debian
# ships the 64-bit loader outside PATH).
find_program(VL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(VL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VL_WINE64}")
endif()
