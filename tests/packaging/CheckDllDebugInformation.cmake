# The installed DLL is stripped and names its debug information, which is
# installed beside it as VexaDecodeApi.dll.debug.
# cmake -DBUILD_DIR=... -DPREFIX=... -DOBJDUMP=... -P CheckDllDebugInformation.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
run("${OBJDUMP}" -h "${PREFIX}/bin/VexaDecodeApi.dll")
if(NOT last_output MATCHES "\\.gnu_debuglink" OR last_output MATCHES "\\.debug_info")
  message(FATAL_ERROR "the installed DLL is not stripped with a link to its debug information:\n${last_output}")
endif()
run("${OBJDUMP}" -h "${PREFIX}/bin/VexaDecodeApi.dll.debug")
if(NOT last_output MATCHES "\\.debug_info")
  message(FATAL_ERROR "VexaDecodeApi.dll.debug holds no debug information:\n${last_output}")
endif()
run("${OBJDUMP}" -s -j .gnu_debuglink "${PREFIX}/bin/VexaDecodeApi.dll")
if(NOT last_output MATCHES "VexaDecodeApi\\.dll\\.debug|56657861 4465636f 64654170 692e646c")
  message(FATAL_ERROR "the DLL's debug link names another file:\n${last_output}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "the DLL's debug information is installed beside it")
