# cmake --install into a fresh prefix under WORK_DIR, then the installed
# program run from there: exactly the program, its module, its image library
# and the manual page are installed, --version names both versions and the installed module (not
# the one in the build), and the program limits its built-in frame into a
# folder of its own. WORK_DIR is removed when everything passed.
# -D BUILD_DIR=... -D WORK_DIR=... -D MANUAL=ON|OFF -D PROGRAM_VERSION=...
# -D MODULE_FILE_NAME=... -D IMAGE_LIBRARY_FILE_NAME=... -D BIN_DIR=... -D MODULE_DIR=... -D MAN_DIR=...
# -D ADAPTER_FILES=a|b (optional)
# With -D ELEMENT_FILE=... (the GStreamer element, when built) it is installed
# too, and with -D GST_INSPECT=... the installed element loads the installed module.
# -D SANITIZER_PRELOAD=...: the sanitizer runtimes a sanitized element needs in
# gst-inspect-1.0.
cmake_minimum_required(VERSION 3.25)

set(prefix "${WORK_DIR}/prefix")
set(run_dir "${WORK_DIR}/run")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${run_dir}")

# run(<what> <command>...): the command must succeed; its stdout is left in `out`.
function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${run_dir}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}${errors}")
  endif()
  set(out "${output}" PARENT_SCOPE)
endfunction()

run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(program "${BIN_DIR}/videolimiter")
set(module "${MODULE_DIR}/${MODULE_FILE_NAME}")
set(manual "${MAN_DIR}/man1/videolimiter.1")
set(expected "${program}" "${module}" "${MODULE_DIR}/${IMAGE_LIBRARY_FILE_NAME}")
if(MANUAL)
  list(APPEND expected "${manual}")
endif()
# Host adapters' files, "|"-separated.
string(REPLACE "|" ";" adapter_files "${ADAPTER_FILES}")
list(APPEND expected ${adapter_files})
if(ELEMENT_FILE)
  list(APPEND expected "${ELEMENT_FILE}")
endif()
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

if(MANUAL)
  file(READ "${prefix}/${manual}" page)
  string(FIND "${page}" "${BUILD_DIR}" build_path_at)
  if(NOT page MATCHES "\\.TH VIDEOLIMITER \"1\"" OR NOT page MATCHES "\\\\-\\\\-version"
     OR build_path_at GREATER_EQUAL 0)
    message(FATAL_ERROR "${prefix}/${manual} is not videolimiter's manual page:\n${page}")
  endif()
endif()

file(REAL_PATH "${prefix}/${module}" installed_module)
run("the installed videolimiter --version" "${prefix}/${program}" --version)
set(versions "videolimiter ${PROGRAM_VERSION}\neffect module ${PROGRAM_VERSION} (${installed_module})\n")
if(NOT out STREQUAL versions)
  message(FATAL_ERROR "the installed videolimiter --version printed\n${out}expected\n${versions}")
endif()

run("the installed videolimiter on its built-in frame" "${prefix}/${program}")
foreach(picture videolimiter-default.png videolimiter-default-scope.png)
  file(SIZE "${run_dir}/${picture}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "the installed program wrote an empty ${picture}")
  endif()
endforeach()

if(ELEMENT_FILE AND GST_INSPECT)
  get_filename_component(element_dir "${prefix}/${ELEMENT_FILE}" DIRECTORY)
  set(sanitized "")
  if(SANITIZER_PRELOAD)
    set(sanitized "LD_PRELOAD=${SANITIZER_PRELOAD}" "GST_REGISTRY_FORK=no"
        "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0")
  endif()
  run("gst-inspect-1.0 videolimiter from the prefix" "${CMAKE_COMMAND}" -E env
      "GST_PLUGIN_PATH=${element_dir}" "GST_REGISTRY=${WORK_DIR}/registry.bin" ${sanitized}
      "${GST_INSPECT}" videolimiter)
  string(FIND "${out}" "\"${installed_module}\"" module_at)
  if(module_at LESS 0)
    message(FATAL_ERROR "the installed element does not load ${installed_module}:\n${out}")
  endif()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
