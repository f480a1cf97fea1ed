# 32-bit ARM (the camera's word size) with Debian's cross toolchain. Libraries
# of the armhf architecture (fdk-aac) come from Debian multiarch,
# /usr/lib/arm-linux-gnueabihf, which the cross compiler searches itself;
# pkg-config reads their .pc files through Debian's cross wrapper.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config CACHE FILEPATH "pkg-config of the armhf libraries")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs run under qemu-user on Debian's armhf runtime (multiarch libc6
# and libstdc++6): with the cross sysroot as prefix, its loader would load the
# multiarch libc, of another build, and crash.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)
# 64-bit file offsets and times, as the camera's build uses them.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
