# Installs the Windows build into a fresh prefix and checks that the DLL, its
# import library, the .def and the header are all there, so that MSVC users
# can make their own import library from the .def; and that the installed
# DLL is stripped and names its debug information, installed beside it as
# VexaDecodeApi.dll.debug.
# cmake -DBUILD_DIR=... -DPREFIX=... -DOBJDUMP=... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/Run.cmake)

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
set(missing "")
foreach(file bin/VexaDecodeApi.dll bin/VexaDecodeApi.dll.debug lib/libVexaDecodeApi.dll.a
             lib/VexaDecodeApi.def include/VexaDecodeApi.h)
  if(NOT EXISTS "${PREFIX}/${file}")
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  file(REMOVE_RECURSE "${PREFIX}")
  message(FATAL_ERROR "not installed: ${missing}")
endif()

set(dll "${PREFIX}/bin/VexaDecodeApi.dll")
run("${OBJDUMP}" -h "${dll}")
if(NOT last_output MATCHES "\\.gnu_debuglink" OR last_output MATCHES "\\.debug_info")
  message(FATAL_ERROR "the installed DLL is not stripped with a link to its debug information:\n${last_output}")
endif()
run("${OBJDUMP}" -h "${dll}.debug")
if(NOT last_output MATCHES "\\.debug_info")
  message(FATAL_ERROR "VexaDecodeApi.dll.debug holds no debug information:\n${last_output}")
endif()
run("${OBJDUMP}" -s -j .gnu_debuglink "${dll}")
if(NOT last_output MATCHES "VexaDecodeApi\\.dll\\.debug|56657861 4465636f 64654170 692e646c")
  message(FATAL_ERROR "the DLL's debug link names another file:\n${last_output}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed: the stripped DLL with its debug information beside it, the import library, the .def, the header")
