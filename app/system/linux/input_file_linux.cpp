#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/system/input_file_steps.hpp"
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

// The shell expands wildcards here: no hint needs the options.
opened_input open_input_handle(input_file input, bool standard_input, const standard_streams& streams,
                               std::string_view /*options*/) {
    input.handle = standard_input
                       ? owned_handle::lent(STDIN_FILENO)
                       : owned_handle::adopt(open(input.name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!input.handle.is_open()) return failed_input(std::move(input), "cannot open", errno);
    struct stat status {};
    if (fstat(input.handle.get(), &status) != 0) return failed_input(std::move(input), "cannot read", errno);
    if (S_ISDIR(status.st_mode)) return failed_input(std::move(input), "cannot read", EISDIR);
    if (is_closed_stream(status, streams)) return failed_input(std::move(input), "cannot read", EBADF);
    input.identity = identity_of(status);
    posix_fadvise(input.handle.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return {std::move(input), {}};
}

read_result read_input(const input_file& input, std::span<char> block) {
    for (;;) {
        const ssize_t got = read(input.handle.get(), block.data(), block.size());
        if (got >= 0) return {static_cast<std::size_t>(got), 0};
        if (errno != EINTR) return {0, errno};
    }
}

std::optional<std::uint64_t> input_position(const input_file& input) {
    struct stat status {};
    if (fstat(input.handle.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const off_t position = lseek(input.handle.get(), 0, SEEK_CUR);
    if (position < 0) return std::nullopt;
    return static_cast<std::uint64_t>(position);
}

bool seek_input(const input_file& input, std::uint64_t position) {
    return lseek(input.handle.get(), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

std::optional<input_stamp> stamp_of(const input_file& input) {
    struct stat status {};
    if (fstat(input.handle.get(), &status) != 0) return std::nullopt;
    constexpr std::int64_t ns = 1'000'000'000;
    return input_stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                       static_cast<std::uint64_t>(status.st_size),
                       std::int64_t{status.st_mtim.tv_sec} * ns + status.st_mtim.tv_nsec,
                       std::int64_t{status.st_ctim.tv_sec} * ns + status.st_ctim.tv_nsec};
}

}  // namespace ihex2sim
