# What both Windows cross builds share; the including toolchain file sets
# CMAKE_SYSTEM_PROCESSOR and vexa_mingw_triple first.
# The win32 thread model: the library has no threads, so it needs no winpthread.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${vexa_mingw_triple}-gcc-win32)
set(CMAKE_CXX_COMPILER ${vexa_mingw_triple}-g++-win32)
set(CMAKE_RC_COMPILER ${vexa_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${vexa_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their C++ runtime, so they run without the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
