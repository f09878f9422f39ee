# Writes the plug-in property list (resource type "PIPL", id 16000) as a
# resource script fragment.
#
#   cmake -DIDENTITY_HEADER=<entry/PluginIdentity.h> -DOUTPUT=<file.rc>
#         [-DPLUGIN_KEY_PATH=...] [-DCATEGORY_KEY_PATH=...] -P GeneratePropertyList.cmake
#
# The version word and the global output flags are read from the header that
# global setup compiles against, so the host and the module can never be told
# different values. Every length, count byte and zero fill is computed here
# from the texts, so changing a key path needs no hand-counted bytes.
#
# The list is little-endian throughout: a 16-bit header word 1, a 32-bit
# format version 0, a 32-bit property count, then the properties. Each
# property is vendor code and key (both stored byte-reversed), a 32-bit id 0,
# a 32-bit declared length and the data, zero-filled to a multiple of 4.

cmake_minimum_required(VERSION 3.25)

foreach(required IDENTITY_HEADER OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "GeneratePropertyList.cmake needs -D${required}=...")
  endif()
endforeach()

if(NOT DEFINED PLUGIN_KEY_PATH)
  set(PLUGIN_KEY_PATH "$$$/Quendal/VXFilters/VideoLimiter/")
endif()
if(NOT DEFINED CATEGORY_KEY_PATH)
  set(CATEGORY_KEY_PATH "$$$/Quendal/FiltersAndEffects/Category/")
endif()

set(kVendorCode "4QKZ")
set(kEntryPointName "EffectMain")
set(kMatchName "KVTR Video Limiter")

# ---- The two values global setup writes ------------------------------------

file(READ "${IDENTITY_HEADER}" identity)
function(read_identity_constant name out)
  if(NOT identity MATCHES "${name} *= *(0[xX][0-9a-fA-F]+|[0-9]+)")
    message(FATAL_ERROR "${IDENTITY_HEADER} declares no ${name}")
  endif()
  math(EXPR value "${CMAKE_MATCH_1}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()
read_identity_constant(kPluginVersionWord version_word)
read_identity_constant(kGlobalOutputFlags global_flags)

# ---- Byte lists: each element is one byte as two hex digits ---------------

function(hex_byte value out)
  math(EXPR value "${value} & 0xFF" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${value}" 2 -1 digits)
  string(LENGTH "${digits}" count)
  if(count EQUAL 1)
    set(digits "0${digits}")
  endif()
  string(TOLOWER "${digits}" digits)
  set(${out} ${digits} PARENT_SCOPE)
endfunction()

# Appends `width` bytes of `value`, lowest first.
function(append_integer list_var value width)
  set(bytes ${${list_var}})
  set(shift 0)
  while(shift LESS width)
    math(EXPR part "(${value} >> (8 * ${shift})) & 0xFF")
    hex_byte(${part} byte)
    list(APPEND bytes ${byte})
    math(EXPR shift "${shift} + 1")
  endwhile()
  set(${list_var} ${bytes} PARENT_SCOPE)
endfunction()

function(append_text list_var text)
  set(bytes ${${list_var}})
  string(HEX "${text}" hex)
  string(REGEX MATCHALL ".." chars "${hex}")
  list(APPEND bytes ${chars})
  set(${list_var} ${bytes} PARENT_SCOPE)
endfunction()

# Four-character codes are stored last character first.
function(append_reversed_code list_var code)
  string(LENGTH "${code}" count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "\"${code}\" is not a four-character code")
  endif()
  set(reversed "")
  foreach(index 3 2 1 0)
    string(SUBSTRING "${code}" ${index} 1 char)
    string(APPEND reversed "${char}")
  endforeach()
  append_text(${list_var} "${reversed}")
  set(${list_var} ${${list_var}} PARENT_SCOPE)
endfunction()

function(pad_to_four list_var)
  set(bytes ${${list_var}})
  list(LENGTH bytes count)
  math(EXPR fill "(4 - ${count} % 4) % 4")
  while(fill GREATER 0)
    list(APPEND bytes 00)
    math(EXPR fill "${fill} - 1")
  endwhile()
  set(${list_var} ${bytes} PARENT_SCOPE)
endfunction()

# ---- The property values ---------------------------------------------------

# A counted text declares its count byte, its characters and its zero fill.
function(counted_text out text)
  string(LENGTH "${text}" count)
  if(count GREATER 255)
    message(FATAL_ERROR "\"${text}\" is too long for a counted text (${count} > 255)")
  endif()
  set(data "")
  append_integer(data ${count} 1)
  append_text(data "${text}")
  pad_to_four(data)
  list(LENGTH data declared)
  set(${out} ${declared} ${data} PARENT_SCOPE)
endfunction()

# A terminated text declares its characters, the terminator and the zero fill.
function(terminated_text out text)
  set(data "")
  append_text(data "${text}")
  list(APPEND data 00)
  pad_to_four(data)
  list(LENGTH data declared)
  set(${out} ${declared} ${data} PARENT_SCOPE)
endfunction()

# A number declares only its own width; the record still fills to 4 bytes.
function(numeric_value out value width)
  set(data "")
  append_integer(data ${value} ${width})
  set(${out} ${width} ${data} PARENT_SCOPE)
endfunction()

function(code_value out code)
  set(data "")
  append_reversed_code(data "${code}")
  set(${out} 4 ${data} PARENT_SCOPE)
endfunction()

set(property_keys "")
macro(add_property key)
  list(APPEND property_keys "${key}")
  set(property_value_${key} ${ARGN})
endmacro()

code_value(value "eFKT")
add_property(kind ${value})
counted_text(value "${PLUGIN_KEY_PATH}Name=Video Limiter")
add_property(name ${value})
counted_text(value "${CATEGORY_KEY_PATH}ColorCorrection=Color Correction")
add_property(catg ${value})
terminated_text(value "${kEntryPointName}")
add_property(8664 ${value})
numeric_value(value 2 4)
add_property(ePVR ${value})
numeric_value(value 13 4)
add_property(eSVR ${value})
numeric_value(value ${version_word} 4)
add_property(eVER ${value})
numeric_value(value 0 2)
add_property(eINF ${value})
numeric_value(value ${global_flags} 4)
add_property(eGLO ${value})
counted_text(value "${kMatchName}")
add_property(eMNA ${value})
numeric_value(value 8 4)
add_property(vxFL ${value})

# ---- The list --------------------------------------------------------------

set(pipl "")
append_integer(pipl 1 2)
append_integer(pipl 0 4)
list(LENGTH property_keys property_count)
append_integer(pipl ${property_count} 4)
set(sections "header:10")
foreach(key IN LISTS property_keys)
  set(value ${property_value_${key}})
  list(POP_FRONT value declared)
  set(record "")
  append_reversed_code(record "${kVendorCode}")
  append_reversed_code(record "${key}")
  append_integer(record 0 4)
  append_integer(record ${declared} 4)
  list(APPEND record ${value})
  pad_to_four(record)
  list(LENGTH record record_bytes)
  list(APPEND sections "${key}:${record_bytes}")
  list(APPEND pipl ${record})
endforeach()

# The resource compiler takes raw data as 16-bit words; every record is a
# multiple of 4 bytes and the header 10, so the list has an even length.
list(LENGTH pipl total)
math(EXPR odd "${total} % 2")
if(odd)
  message(FATAL_ERROR "the property list has an odd length (${total} bytes)")
endif()

set(script "/* The plug-in property list, written by GeneratePropertyList.cmake from\n")
string(APPEND script " * ${IDENTITY_HEADER}; edits here are lost. */\n")
string(APPEND script "LANGUAGE 0, 0\n16000 PIPL\nBEGIN\n")
set(offset 0)
list(LENGTH sections section_count)
set(section_index 0)
foreach(section IN LISTS sections)
  string(REPLACE ":" ";" section "${section}")
  list(GET section 0 label)
  list(GET section 1 length)
  math(EXPR section_index "${section_index} + 1")
  set(words "")
  math(EXPR end "${offset} + ${length}")
  while(offset LESS end)
    math(EXPR high "${offset} + 1")
    list(GET pipl ${offset} low_byte)
    list(GET pipl ${high} high_byte)
    list(APPEND words "0x${high_byte}${low_byte}")
    math(EXPR offset "${offset} + 2")
  endwhile()
  list(JOIN words ", " line)
  if(section_index LESS section_count)
    string(APPEND line ",")
  endif()
  string(APPEND script "  /* ${label} */ ${line}\n")
endforeach()
string(APPEND script "END\n")

# Rewrite only on change so the resource object is not rebuilt needlessly.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL script)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${script}")
