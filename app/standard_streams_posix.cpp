#include "app/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ihex2sim {
namespace {

bool is_closed(int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

}  // namespace

standard_streams claim_standard_streams() {
    const standard_streams found{is_closed(STDIN_FILENO), is_closed(STDOUT_FILENO), is_closed(STDERR_FILENO)};
    // open takes the lowest free number: one open for each closed stream of 0, 1 and 2.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (is_closed(fd)) open("/dev/null", O_RDWR | O_NOCTTY);
    return found;
}

}  // namespace ihex2sim
