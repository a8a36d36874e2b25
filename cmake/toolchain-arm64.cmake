set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(ORVEL9_SYSROOT /usr/aarch64-linux-gnu)
# The cross compiler's own files live under the sysroot; the renderer's
# libraries come from Debian's multiarch packages (libsndfile1-dev:ARCH and
# the like), whose files sit under /usr/lib/aarch64-linux-gnu and which pkg-config
# describes from that folder.
set(CMAKE_FIND_ROOT_PATH ${ORVEL9_SYSROOT} /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Tests run against Debian's multiarch C and C++ runtimes (libc6:arm64,
# libstdc++6:arm64), which the lilv packages of the Arm tests need anyway.
# No -L to the cross sysroot: its loader is an older build than the multiarch
# libc that the loader cache then finds, and that mix hangs or crashes
# threaded programs under qemu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
set(ORVEL9_READELF aarch64-linux-gnu-readelf)
set(ORVEL9_NM aarch64-linux-gnu-nm)
