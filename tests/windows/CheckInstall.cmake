# Installs the Windows build into a fresh prefix and checks that the DLL, its
# import library, the .def and the header are all there, so that MSVC users
# can make their own import library from the .def.
# cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(missing "")
foreach(file bin/VexaDecodeApi.dll lib/libVexaDecodeApi.dll.a lib/VexaDecodeApi.def
             include/VexaDecodeApi.h)
  if(NOT EXISTS "${PREFIX}/${file}")
    list(APPEND missing ${file})
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()
