#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/system/input_file_steps.hpp"
#include "app/system/interrupt_cleanup.hpp"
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

// The folder of temporary files: $TMPDIR, else /tmp.
std::string temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file in folder that no one else can open: unnamed where the file system makes one, else
// made 0600 and unlinked at once. 0, or the error, given in error.
owned_handle create_spool_file(const std::string& folder, int& error) {
    owned_handle spool = owned_handle::adopt(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!spool.is_open() && (errno == EOPNOTSUPP || errno == EISDIR)) {
        std::string name = folder + "/.ihex2sim-spool-XXXXXX";
        const interrupts_held held;  // a signal waits until the name is gone
        spool = owned_handle::adopt(mkostemp(name.data(), O_CLOEXEC));
        if (spool.is_open() && unlink(name.c_str()) != 0) {
            error = errno;
            return {};
        }
    }
    error = spool.is_open() ? 0 : errno;
    return spool;
}

int write_all(int descriptor, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

run_result spool_input(input_file& input, std::span<char> block, std::size_t held) {
    const std::string folder = temporary_folder();
    int error = 0;
    owned_handle spool = create_spool_file(folder, error);
    if (!spool.is_open()) return spool_failure(input, folder, "TMPDIR", error);
    return fill_spool(input, std::move(spool), folder, "TMPDIR", block, held, write_all);
}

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
