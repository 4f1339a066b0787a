#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/file_start.hpp"
#include "app/posix_files.hpp"

namespace ihex2sim {
namespace {

std::size_t read_some(int fd, std::span<char> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = read(fd, into.data() + got, into.size() - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return got;
}

}  // namespace

file_start read_file_start(std::string_view name, std::span<char> into) {
    const std::string path(name);
    struct stat status {};
    // Looked at before it is opened: opening a FIFO or a device can wake a writer or rewind a
    // tape.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    file_start found;
    // Checked again on the open file, which may have been swapped in between.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        found = {read_some(fd, into), identity_of(status)};
    close(fd);
    return found;
}

}  // namespace ihex2sim
