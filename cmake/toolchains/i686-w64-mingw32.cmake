# Cross build for 32-bit desktop Windows with Debian's mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(vexa_mingw_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
