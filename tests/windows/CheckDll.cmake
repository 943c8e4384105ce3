# Checks a built VexaDecodeApi.dll with objdump -p: it exports exactly the
# header's functions, undecorated, at ordinals 1 to 26 in alphabetical
# order (as the .def lists them); it imports only system DLLs, never a
# compiler runtime; it stays under 100 KB.
# cmake -DDLL=... -DOBJDUMP=... -DHEADER=... -DDEF=... -P CheckDll.cmake
cmake_minimum_required(VERSION 3.21)
set(allowed_imports kernel32.dll user32.dll winmm.dll msvcrt.dll)
set(size_limit 102400)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportedNames.cmake)
vexa_exported_names(expected "${HEADER}")

set(failures "")

# The .def: the same names, ordinals 1 to 26 in this order.
file(STRINGS "${DEF}" def_lines REGEX "^[ \t]+Vexa_Decode_")
set(def_entries "")
foreach(line IN LISTS def_lines)
  string(STRIP "${line}" line)
  list(APPEND def_entries "${line}")
endforeach()
set(wanted_def "")
set(ordinal 1)
foreach(name IN LISTS expected)
  list(APPEND wanted_def "${name} @${ordinal}")
  math(EXPR ordinal "${ordinal} + 1")
endforeach()
if(NOT def_entries STREQUAL wanted_def)
  list(APPEND failures "the .def is not the 26 names at ordinals 1 to 26 in alphabetical order: ${def_entries}")
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# Exports: the [Ordinal/Name Pointer] table gives each name's ordinal less
# the base.
string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" _ "${dump}")
set(base "${CMAKE_MATCH_1}")
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exported "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "\\[ *([0-9]+)\\] ([^\n]+)" "\\1" index "${row}")
  string(REGEX REPLACE "\\[ *([0-9]+)\\] ([^\n]+)" "\\2" name "${row}")
  math(EXPR ordinal "${index} + ${base}")
  list(APPEND exported "${name} @${ordinal}")
endforeach()
list(SORT exported)
set(wanted_exports "${wanted_def}")
list(SORT wanted_exports)
if(NOT exported STREQUAL wanted_exports)
  list(APPEND failures "exports differ from the .def:\n  got:    ${exported}\n  wanted: ${wanted_exports}")
endif()
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL "0000001a")
  list(APPEND failures "the export address table has 0x${CMAKE_MATCH_1} entries, not 26")
endif()

# Imports: system DLLs only.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(imported "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  list(APPEND imported ${dll})
  if(NOT dll IN_LIST allowed_imports)
    list(APPEND failures "imports ${dll}, which is not a system DLL")
  endif()
endforeach()

file(SIZE "${DLL}" size)
math(EXPR kilobytes "(${size} + 1023) / 1024")
if(size GREATER_EQUAL size_limit)
  list(APPEND failures "${size} bytes, the limit is ${size_limit}")
endif()

message(STATUS "${DLL}: ${size} bytes (${kilobytes} KB), imports ${imported}")
if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
