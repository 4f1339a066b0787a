# Linux on IBM Z (big-endian), cross-compiled with Debian's g++-s390x-linux-gnu.
#
# Libraries come from Debian's multiarch packages, found under /usr/lib/s390x-linux-gnu
# through CMAKE_LIBRARY_ARCHITECTURE: GoogleTest (libgtest-dev:s390x libgmock-dev:s390x), and
# at run time libc6:s390x and libstdc++6:s390x. (Running on the cross compiler's own copies
# under qemu -L mixes them with the multiarch C library, and a test that forks then hangs.)
#
# Tests run under qemu-s390x from qemu-user. The end-to-end tests start the built binary
# directly, which needs qemu's binfmt_misc entry (update-binfmts --enable qemu-s390x; see .ci/run).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
