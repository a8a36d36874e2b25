set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(ORVEL9_SYSROOT /usr/arm-linux-gnueabihf)
# The cross compiler's own files live under the sysroot; the renderer's
# libraries come from Debian's multiarch packages (libsndfile1-dev:ARCH and
# the like), whose files sit under /usr/lib/arm-linux-gnueabihf and which pkg-config
# describes from that folder.
set(CMAKE_FIND_ROOT_PATH ${ORVEL9_SYSROOT} /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Tests run against Debian's multiarch C and C++ runtimes (libc6:armhf,
# libstdc++6:armhf), which the lilv packages of the Arm tests need anyway.
# No -L to the cross sysroot: its loader is an older build than the multiarch
# libc that the loader cache then finds, and that mix hangs or crashes
# threaded programs under qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(ORVEL9_READELF arm-linux-gnueabihf-readelf)
set(ORVEL9_NM arm-linux-gnueabihf-nm)
