# A plain configure where GoogleTest cannot be found still builds the library
# and vexa-scan, says that tests are left out, defines no test, and does not
# turn warnings into errors (only the project's presets do). The checks of
# the build itself (packaging.*) need no GoogleTest and stay.
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=... -P CheckWithoutGoogleTest.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

configure_tree("${SOURCE_DIR}" "${WORK_DIR}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
if(NOT last_output MATCHES "GoogleTest not found[^\n]*tests are not built")
  message(FATAL_ERROR "the configure did not say that tests are left out:\n${last_output}")
endif()
run(${CMAKE_COMMAND} --build "${WORK_DIR}" --parallel 2 --target VexaDecodeApi vexa-scan)
run(ctest --test-dir "${WORK_DIR}" -N)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${last_output}")
list(FILTER tests EXCLUDE REGEX ": packaging\\.")
if(tests)
  message(FATAL_ERROR "tests that need GoogleTest were defined without it: ${tests}")
endif()
file(READ "${WORK_DIR}/compile_commands.json" commands)
if(commands MATCHES "-Werror")
  message(FATAL_ERROR "-Werror outside the project's presets")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "built the library and vexa-scan without GoogleTest")
