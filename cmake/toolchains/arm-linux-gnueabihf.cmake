# Cross build for 32-bit ARM (the handheld's processor) with Debian's
# arm-linux-gnueabihf compilers; tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(vexa_arm_triple arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${vexa_arm_triple}-gcc)
set(CMAKE_CXX_COMPILER ${vexa_arm_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${vexa_arm_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${vexa_arm_triple})
