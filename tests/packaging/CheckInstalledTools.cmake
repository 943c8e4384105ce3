# The installed vexa-scan finds the library installed beside it, through a
# run path relative to its own folder, with no LD_LIBRARY_PATH.
# cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P CheckInstalledTools.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
set(tool "${PREFIX}/bin/vexa-scan")
run(readelf -d "${tool}")
if(NOT last_output MATCHES "(RUNPATH|RPATH)[^\n]*\\[\\$ORIGIN/\\.\\./lib[^]]*\\]")
  message(FATAL_ERROR "vexa-scan's run path is not relative to it:\n${last_output}")
endif()
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${tool}" --version)
if(NOT last_output STREQUAL "vexa-scan ${VERSION}\n")
  message(FATAL_ERROR "the installed vexa-scan printed '${last_output}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "the installed vexa-scan runs with the installed library")
