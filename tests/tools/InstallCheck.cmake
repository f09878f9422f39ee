# cmake --install into a fresh prefix, then the installed program run from
# there: it must load the module installed with it, not the one in the build.
# -D BUILD_DIR=... -D PREFIX=... -D MANUAL=ON|OFF
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()
execute_process(COMMAND "${PREFIX}/bin/videolimiter" --version
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed videolimiter --version failed: ${errors}")
endif()
if(NOT out MATCHES "^videolimiter [0-9]+\\.[0-9]+\\.[0-9]+\n")
  message(FATAL_ERROR "--version does not start with the program's version: ${out}")
endif()
string(FIND "${out}" "effect module ${PREFIX}/" at)
if(at LESS 0)
  message(FATAL_ERROR "the installed program did not load the installed module: ${out}")
endif()
if(MANUAL AND NOT EXISTS "${PREFIX}/share/man/man1/videolimiter.1")
  message(FATAL_ERROR "no manual page under ${PREFIX}/share/man/man1")
endif()
file(REMOVE_RECURSE "${PREFIX}")
