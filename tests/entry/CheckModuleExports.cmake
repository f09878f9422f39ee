# cmake -DNM=<nm> -DMODULE=<module file> -P CheckModuleExports.cmake
# Fails unless the module's dynamic symbol table defines exactly EffectMain.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "EffectMain")
  message(FATAL_ERROR "expected only EffectMain to be exported, found: ${names}")
endif()
