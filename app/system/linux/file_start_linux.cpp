#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/system/file_start.hpp"
#include "app/system/linux/linux_files.hpp"
#include "app/system/linux/sim_path_linux.hpp"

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

// The regular file the walk found, opened for reading where it stands: the file itself, or
// the caller's descriptor opened anew; -1 for anything else.
int open_found(const sim_target& found) {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (found.kind == target_kind::regular_file)
        return openat(found.directory, found.name.c_str(), flags | O_NOFOLLOW);
    if (found.kind == target_kind::open_descriptor && S_ISREG(found.status.st_mode))
        return open(descriptor_path(found.descriptor).c_str(), flags);
    return -1;
}

}  // namespace

file_start read_file_start(std::string_view name, std::span<char> into) {
    const std::string path(name);
    struct stat status {};
    // Looked at before it is opened: opening a FIFO or a device can wake a writer or rewind a
    // tape. A path past the kernel's limit is left to the walk, which takes it a step at a time.
    if (stat(path.c_str(), &status) == 0 ? !S_ISREG(status.st_mode) : errno != ENAMETOOLONG) return {};
    // Reached as the output reaches it, so that no other user's link in a shared directory
    // leads the run to read (and tell of) a file the link's owner could not.
    sim_target target = find_sim_target(path);
    const int fd = open_found(target);
    release_target(target);
    if (fd < 0) return {};
    file_start found;
    // Checked again on the open file, which may have been swapped in between.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        found = {read_some(fd, into), identity_of(status)};
    close(fd);
    return found;
}

}  // namespace ihex2sim
