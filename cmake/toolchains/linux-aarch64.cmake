# Linux on 64-bit ARM (little-endian), cross-compiled with Debian's g++-aarch64-linux-gnu.
#
# Libraries come from Debian's multiarch packages, found under /usr/lib/aarch64-linux-gnu
# through CMAKE_LIBRARY_ARCHITECTURE: GoogleTest (libgtest-dev:arm64 libgmock-dev:arm64), and
# at run time libc6:arm64 and libstdc++6:arm64. (Running on the cross compiler's own copies
# under qemu -L mixes them with the multiarch C library, and a test that forks then hangs.)
#
# Tests run under qemu-aarch64 from qemu-user. The end-to-end tests start the built binary
# directly, which needs qemu's binfmt_misc entry (update-binfmts --enable qemu-aarch64; see .ci/run).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
