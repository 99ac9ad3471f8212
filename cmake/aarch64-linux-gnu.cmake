# Cross build for arm64 Linux with Debian's cross toolchain
# (crossbuild-essential-arm64) against the arm64 packages of the same
# libraries, installed side by side with this machine's through multiarch
# (scripts/install-deps). The programs it builds run here under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip)

# Tests and test discovery start the arm64 executables through qemu. It is
# named here rather than left to binfmt_misc, which a container may not have.
# The arm64 loader and libraries come from the multiarch directories, where
# qemu finds them without a prefix. The loader does not search
# /usr/local/lib/aarch64-linux-gnu, where libisal is (scripts/install-deps), by
# itself: the build tree's run path names it, and for the packaged program
# qemu sets the library path.
find_program(VEXMARK_QEMU qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXMARK_QEMU} -E LD_LIBRARY_PATH=/usr/local/lib/aarch64-linux-gnu)

# Libraries and headers from the multiarch directories only; programs
# (python3, gzip) from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/local /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 .pc files, including the one scripts/install-deps
# unpacks into /usr/local for libisal.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/local/lib/aarch64-linux-gnu/pkgconfig:/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The Debian package is for arm64, and dpkg-shlibdeps reads its binary with
# the arm64 objdump (cmake/Install.cmake).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
