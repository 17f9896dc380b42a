# Cross build for 32-bit ARM Linux (hard-float), on Debian with the
# g++-arm-linux-gnueabihf compiler and the :armhf development packages
# (libraries are found in the armhf multiarch directories).
#
# Programs built here run on the build machine under qemu-arm: CTest puts the
# emulator in front of every test binary (CMAKE_CROSSCOMPILING_EMULATOR) and
# hands it to the script tests in DZ_EMULATOR. Everything is linked
# statically (DZ_STATIC), so plain qemu-arm runs the binaries without a guest
# loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

find_program(DZ_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DZ_QEMU_ARM})
set(DZ_STATIC ON CACHE BOOL "Link the interpreter statically" FORCE)
