# Fails when the library's own code (not the tests' doubles) includes a
# header that the compilers of Windows CE lack: the fixed-width types come
# from the public header instead.
# cmake -DROOT=<source folder> -P CheckFirstHomeHeaders.cmake
set(forbidden "cstdint|stdint\\.h|inttypes\\.h|cinttypes|type_traits|array|atomic|chrono|thread|mutex|memory|functional|unordered_map|tuple|uchar\\.h|cuchar")
set(sources "")
foreach(folder include platform platform/posix platform/win32 protocol link state
               delivery delivery/posix delivery/win32 scan exports)
  file(GLOB found_here "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(APPEND sources ${found_here})
endforeach()
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(${forbidden})>")
  foreach(line IN LISTS includes)
    file(RELATIVE_PATH name "${ROOT}" "${source}")
    list(APPEND found "${name}: ${line}")
  endforeach()
endforeach()
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "headers the first home's compilers lack:\n${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of the library include only headers of its first home")
