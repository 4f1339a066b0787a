#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/system/hex_input_steps.hpp"
#include "app/system/linux/linux_files.hpp"

namespace ihex2sim {
namespace {

// Whether the file is what stands in for a standard stream that the caller closed. Only the
// run's own empty file tells: where the null device had to stand in, it is any other one too.
bool is_closed_stream(const struct stat& file, const standard_streams& streams) {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        struct stat placeholder {};
        if (streams.closed(stream) && fstat(stream, &placeholder) == 0 && S_ISREG(placeholder.st_mode) &&
            same_file(identity_of(placeholder), identity_of(file)))
            return true;
    }
    return false;
}

}  // namespace

opened_input open_hex_handle(hex_input input, bool standard_input, const standard_streams& streams) {
    input.handle = standard_input ? STDIN_FILENO : open(input.name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (input.handle < 0) return {input, system_failure(input.name, "cannot open", errno)};
    struct stat status {};
    if (fstat(input.handle, &status) != 0) return {input, system_failure(input.name, "cannot read", errno)};
    if (S_ISDIR(status.st_mode)) return {input, system_failure(input.name, "cannot read", EISDIR)};
    if (is_closed_stream(status, streams)) return {input, system_failure(input.name, "cannot read", EBADF)};
    input.identity = identity_of(status);
    posix_fadvise(input.handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {std::move(input), {}};
}

read_result read_hex(const hex_input& input, std::span<char> block) {
    for (;;) {
        const ssize_t got = read(input.handle, block.data(), block.size());
        if (got >= 0) return {static_cast<std::size_t>(got), 0};
        if (errno != EINTR) return {0, errno};
    }
}

void close_hex_input(const hex_input& input) {
    if (input.handle > STDIN_FILENO) close(input.handle);
}

}  // namespace ihex2sim
