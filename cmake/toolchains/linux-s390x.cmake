# Linux on IBM Z (big-endian), cross-compiled with Debian's g++-s390x-linux-gnu.
#
# The C and C++ libraries are the cross toolchain's own (libc6-s390x-cross, libstdc++6-s390x-cross,
# under /usr/s390x-linux-gnu), which g++-s390x-linux-gnu brings; GoogleTest is built from its
# sources (IHEX2SIM_GTEST_SOURCE, Debian's googletest). No multiarch package is needed, so none
# of the machine's own packages has to match a foreign copy's version.
#
# Tests run under qemu-s390x from qemu-user. The programs name the toolchain's own dynamic loader
# and library folder (the build is for testing, not for shipping): qemu's -L or QEMU_LD_PREFIX
# would instead send every absolute path the program opens to that folder first, "/" included.
# The end-to-end tests start the built binary directly, which needs qemu's binfmt_misc entry
# (update-binfmts --enable qemu-s390x; see .ci/run).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(IHEX2SIM_CROSS_ROOT /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${IHEX2SIM_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-Wl,--dynamic-linker=${IHEX2SIM_CROSS_ROOT}/lib/ld64.so.1 -Wl,-rpath,${IHEX2SIM_CROSS_ROOT}/lib")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
