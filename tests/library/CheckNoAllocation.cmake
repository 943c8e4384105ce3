# Fails when an object of the scan path refers to a heap allocator or to
# exception machinery: the scan runs on fixed buffers only.
# -DNM=<nm> -DOBJECTS=<objects joined with |> -DMATCH=<regex of object paths>
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
foreach(object IN LISTS objects)
  if(NOT object MATCHES "${MATCH}")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND "${NM}" -u "${object}" OUTPUT_VARIABLE undefined RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  # AddressSanitizer's own stack frames are not the heap.
  string(REGEX REPLACE "[^\n ]*__asan_[^\n ]*" "" undefined "${undefined}")
  string(REGEX MATCHALL "[^\n ]*(malloc|calloc|realloc|_Znw|_Zna|__cxa_allocate_exception|__cxa_throw)[^\n ]*"
         found "${undefined}")
  if(found)
    message(FATAL_ERROR "${object} allocates: ${found}")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no object matched ${MATCH}")
endif()
message(STATUS "${checked} objects of the scan path allocate nothing")
