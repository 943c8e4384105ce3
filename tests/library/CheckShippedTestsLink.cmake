# The tests on the shipped objects are C++17, the objects C++03, and on
# POSIX VEXA_WCHAR is char16_t in the one and unsigned short in the other.
# They must meet only where that cannot show: the tests call in through
# names that carry no text unit (a function that did would not link), the
# library calls the doubles only through its interfaces' virtual tables,
# and nothing is defined on both sides, where the linker would keep one
# definition silently, but the interfaces' own implicit members (their
# constructors and virtual tables, alike in both but for the type
# information the library is built without).
# -DNM=<nm> -DLIBRARY=<the shipped objects joined with |> -DTESTS=<the tests' objects and archives joined with |>
cmake_minimum_required(VERSION 3.21)
string(REPLACE "|" ";" library "${LIBRARY}")
string(REPLACE "|" ";" tests "${TESTS}")

# The demangled names `files` define (DEFINED) or leave undefined.
function(symbols files kind out)
  if(kind STREQUAL "DEFINED")
    set(option --defined-only)
  else()
    set(option --undefined-only)
  endif()
  execute_process(COMMAND "${NM}" -g -C ${option} ${files} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${files}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

symbols("${library}" DEFINED library_defines)
symbols("${library}" UNDEFINED library_needs)
symbols("${tests}" DEFINED tests_define)
symbols("${tests}" UNDEFINED tests_need)

set(interface "vexa::(platform::Platform|delivery::Desktop|delivery::TypingObserver)")
set(failures "")
set(met "")
foreach(name IN LISTS tests_define)
  if(NOT name IN_LIST library_defines)
    continue()
  endif()
  if(NOT name MATCHES "^(vtable for ${interface}|${interface}::[A-Za-z]+\\(\\))$")
    list(APPEND failures "both define ${name}")
  endif()
endforeach()
foreach(name IN LISTS library_needs)
  if(name IN_LIST tests_define)
    list(APPEND failures "the library takes ${name} from the tests")
  endif()
endforeach()
foreach(name IN LISTS tests_need)
  if(name IN_LIST library_defines AND NOT name MATCHES "^Vexa_Decode_")
    list(APPEND met "${name}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "the C++17 tests and the C++03 objects meet where the text unit shows:\n  ${report}")
endif()
list(JOIN met ", " met_text)
message(STATUS "the tests call in through the exported functions and ${met_text}")
