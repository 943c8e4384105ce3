# Checks a built VexaDecodeApi.dll with objdump -p: it exports exactly the
# header's functions, undecorated, at their ordinals (1 to 26 alphabetical,
# the extension's from 27 in the header's order, as the .def made from the
# same list gives them); it imports only system
# DLLs, never a compiler runtime, and none of the line's calls that Windows
# CE's rule keeps out (WaitCommEvent has no time-out there; the wait is a
# read under a total read time-out); it stays under 100 KB.
# cmake -DDLL=... -DOBJDUMP=... -DHEADER=... -P CheckDll.cmake
cmake_minimum_required(VERSION 3.21)
set(allowed_imports kernel32.dll user32.dll winmm.dll msvcrt.dll)
set(refused_functions WaitCommEvent SetCommMask GetOverlappedResult)
set(size_limit 102400)

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExportedNames.cmake)
vexa_exported_names(expected "${HEADER}")

set(failures "")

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
set(wanted_exports "")
set(ordinal 1)
foreach(name IN LISTS expected)
  list(APPEND wanted_exports "${name} @${ordinal}")
  math(EXPR ordinal "${ordinal} + 1")
endforeach()
list(SORT wanted_exports)
if(NOT exported STREQUAL wanted_exports)
  list(APPEND failures "exports differ from the header's:\n  got:    ${exported}\n  wanted: ${wanted_exports}")
endif()
list(LENGTH expected count)
if(NOT dump MATCHES "Export Address Table[ \t]+([0-9a-fA-F]+)")
  list(APPEND failures "objdump shows no export address table")
else()
  math(EXPR entries "0x${CMAKE_MATCH_1}")
  if(NOT entries EQUAL count)
    list(APPEND failures "the export address table has ${entries} entries, not ${count}")
  endif()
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

foreach(function IN LISTS refused_functions)
  if(dump MATCHES "[ \t]${function}\n")
    list(APPEND failures "imports ${function}, which Windows CE's wait does without")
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
