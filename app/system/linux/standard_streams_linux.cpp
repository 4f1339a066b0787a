#include "app/system/standard_streams.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace ihex2sim {
namespace {

bool is_closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

standard_streams claim_standard_streams() {
    const standard_streams found{is_closed(STDIN_FILENO), is_closed(STDOUT_FILENO), is_closed(STDERR_FILENO)};
    // A new descriptor takes the lowest free number: one for each closed stream of 0, 1 and 2.
    // An empty file of the run's own rather than the null device, so that a name that leads
    // back to the closed stream (/dev/stdin, /dev/fd/0) is known by its identity.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (found.closed(fd) && memfd_create("closed standard stream", 0) < 0)
            open("/dev/null", O_RDWR | O_NOCTTY);
    return found;
}

}  // namespace ihex2sim
