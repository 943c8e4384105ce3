# A project that takes the tree in with add_subdirectory builds its own
# program against the library, and gets none of the library's tests.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=... -P CheckEmbedding.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

configure_tree("${CONSUMER_DIR}" "${WORK_DIR}" "-DVEXA_SOURCE_DIR=${SOURCE_DIR}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}" --parallel 2 --target embedding)
run("${WORK_DIR}/embedding")
if(NOT last_output STREQUAL "Code 128\n")
  message(FATAL_ERROR "the embedding program printed '${last_output}'")
endif()
run(ctest --test-dir "${WORK_DIR}" -N)
if(NOT last_output MATCHES "Total Tests: 0")
  message(FATAL_ERROR "the embedded tree defined tests:\n${last_output}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "embedded with add_subdirectory: the library builds, no test comes along")
