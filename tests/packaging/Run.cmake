# run(COMMAND...): runs it; a failure stops the check with its output. The
# output is left in `last_output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}${err}" PARENT_SCOPE)
endfunction()

# A fresh configure of SOURCE_DIR in BINARY with the compilers of the build
# that runs the check, and extra cache settings.
function(configure_tree source binary)
  file(REMOVE_RECURSE "${binary}")
  run(${CMAKE_COMMAND} -S "${source}" -B "${binary}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release
      "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" ${ARGN})
  set(last_output "${last_output}" PARENT_SCOPE)
endfunction()
