#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "app/interrupt_cleanup.hpp"
#include "app/posix_files.hpp"
#include "app/sim_output.hpp"
#include "app/sim_output_steps.hpp"
#include "app/sim_path_posix.hpp"

namespace ihex2sim {
namespace {

constexpr std::string_view temp_tag = ".tmp-";
constexpr std::size_t temp_random_chars = 6;
constexpr int temp_attempts = 100;

bool is_input(const struct stat& status, const file_identity& input) {
    return overwrites_input(identity_of(status), input);
}

opened_output checked_in_place(sim_output& output, const file_identity& input) {
    struct stat status {};
    if (fstat(output.handle, &status) == 0 && is_input(status, input)) return refuse_input(output);
    return opened(output);
}

// An open descriptor is written where it stands, appending where it was opened for appending.
opened_output open_descriptor(sim_output output, int descriptor, const file_identity& input,
                              const standard_streams& streams) {
    if (streams.closed(descriptor)) return failed(output, system_failure(output.name, "cannot write", EBADF));
    // Standard output is the run's to close, which reports a write that fails that late; any
    // other descriptor is written through a copy, and stays open.
    output.handle =
        descriptor == STDOUT_FILENO ? descriptor : fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (output.handle < 0) return failed(output, system_failure(output.name, "cannot write", errno));
    return checked_in_place(output, input);
}

opened_output open_in_place(sim_output output, sim_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    output.handle =
        openat(found.directory, found.name.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (output.handle < 0) return failed(output, system_failure(output.name, "cannot open", errno));
    return checked_in_place(output, input);
}

// Another process's open file, named through /proc: a pipe or terminal is written as it is; a
// regular file could be neither replaced nor written safely where that process stands in it.
opened_output open_proc_file(sim_output output, const sim_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    if (S_ISREG(found.status.st_mode))
        return failed(output, failure(shown_name(output.name) +
                                      ": is a file open in another process; name the file itself"));
    output.handle = open(descriptor_path(found.descriptor).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (output.handle < 0) return failed(output, system_failure(output.name, "cannot open", errno));
    return checked_in_place(output, input);
}

// The start of the temporary file's name: "." and the SIM file's name, cut where the whole
// name would exceed the directory's limit (at a character's start, not inside a UTF-8 one).
std::string temp_prefix(const std::string& final_name, int directory) {
    const long limit = fpathconf(directory, _PC_NAME_MAX);
    const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    const std::size_t fixed = 1 + temp_tag.size() + temp_random_chars;
    std::string prefix(1, '.');
    prefix += name_cut_to(final_name, name_max > fixed ? name_max - fixed : 0);
    prefix += temp_tag;
    return prefix;
}

std::string random_chars() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, temp_random_chars> noise{};
    if (getrandom(noise.data(), noise.size(), GRND_NONBLOCK) != static_cast<ssize_t>(noise.size())) {
        // Without the kernel's randomness: the process and a counter, which O_EXCL keeps safe.
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + counter++ * 40503u;
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(seed >> (4 * i));
    }
    std::string chars;
    for (const unsigned char c : noise) chars += alphabet[c % alphabet.size()];
    return chars;
}

// Creates the temporary file with the mode of any new file (0666, less the umask or as a
// default ACL of the directory says), recorded for the interrupt clean-up as it appears.
int create_temporary(sim_output& output) {
    const std::string prefix = temp_prefix(output.final_name, output.directory);
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        output.temp_name = prefix + random_chars();
        hold_interrupts();
        output.handle = openat(output.directory, output.temp_name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        const int error = errno;
        if (output.handle >= 0) remember_temporary(output.directory, output.temp_name.c_str());
        release_interrupts();
        if (output.handle >= 0) return 0;
        if (error != EEXIST) {
            output.temp_name.clear();
            return error;
        }
    }
    output.temp_name.clear();
    return EEXIST;
}

// The path of a file in an open directory, for the calls that take no directory handle.
std::string path_in(int directory, const std::string& name) {
    return descriptor_path(directory) + "/" + name;
}

// The directory as the user may know it, for a message: the kernel's name for it.
std::string directory_name(int directory) {
    std::array<char, PATH_MAX> text{};
    const ssize_t size = readlink(descriptor_path(directory).c_str(), text.data(), text.size() - 1);
    if (size <= 0) return "its directory";
    std::string name(text.data(), static_cast<std::size_t>(size));
    return shown_name(name.back() == '/' ? name : name + "/");
}

// What the replaced file had: its owner and group where the user may set them (root may; a
// user may give a group of their own), its access ACL and its mode. A write clears the
// set-user-ID and set-group-ID bits of a file that is not root's doing: the commit sets the
// mode again.
int copy_attributes(sim_output& output, const std::string& path, const struct stat& existing) {
    if (fchown(output.handle, existing.st_uid, existing.st_gid) != 0 &&
        fchown(output.handle, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        // Not permitted: the new file is the user's own, as any file they create.
    }
    if (const acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS); acl != nullptr) {
        const int set = acl_set_fd(output.handle, acl);
        const int error = errno;
        acl_free(acl);
        if (set != 0 && error != ENOTSUP) return error;
    } else if (errno != ENOTSUP && errno != ENOSYS) {
        return errno;  // without ACL support on the file system, the mode bits alone
    }
    output.mode_after_write = existing.st_mode & 07777;
    return fchmod(output.handle, output.mode_after_write) == 0 ? 0 : errno;
}

opened_output open_temporary(sim_output output, sim_target& found) {
    output.directory = std::exchange(found.directory, -1);
    output.final_name = found.name;
    if (const int error = create_temporary(output); error != 0) {
        const std::string what = "cannot create its temporary file in " + directory_name(output.directory);
        return failed(output, system_failure(output.name, what, error));
    }
    if (found.kind == target_kind::regular_file) {
        const int error = copy_attributes(output, path_in(output.directory, output.final_name), found.status);
        if (error != 0)
            return failed(
                output,
                system_failure(output.name, "cannot give the new file the old one's access rights", error));
    }
    return opened(output);
}

// Only the owner of a file or of its directory may rename over it in a sticky directory.
bool may_replace(const struct stat& existing, int directory) {
    struct stat holder {};
    if (geteuid() == 0 || fstat(directory, &holder) != 0 || (holder.st_mode & S_ISVTX) == 0) return true;
    return existing.st_uid == geteuid() || holder.st_uid == geteuid();
}

opened_output open_file(sim_output output, sim_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    // A file the user may not write stays as it is, as opening it for writing would keep it.
    if (faccessat(found.directory, found.name.c_str(), W_OK, AT_EACCESS) != 0)
        return failed(output, system_failure(output.name, "cannot open", errno));
    if (!may_replace(found.status, found.directory))
        return failed(
            output,
            system_failure(output.name, "cannot replace another user's file in a sticky directory", EPERM));
    return open_temporary(std::move(output), found);
}

opened_output open_target(sim_output output, sim_target& found, const file_identity& input,
                          const standard_streams& streams) {
    switch (found.kind) {
        case target_kind::failed: return failed(output, system_failure(output.name, found.what, found.error));
        case target_kind::open_descriptor:
            return open_descriptor(std::move(output), found.descriptor, input, streams);
        case target_kind::proc_file: return open_proc_file(std::move(output), found, input);
        case target_kind::special_file: return open_in_place(std::move(output), found, input);
        case target_kind::directory:
            return failed(output, system_failure(output.name, "cannot create", EISDIR));
        case target_kind::new_file: return open_temporary(std::move(output), found);
        case target_kind::regular_file: return open_file(std::move(output), found, input);
    }
    return failed(output, system_failure(output.name, "cannot open", EINVAL));
}

}  // namespace

opened_output open_sim_output(std::string_view fnameout, const file_identity& input,
                              const standard_streams& streams) {
    sim_output output;
    output.name = fnameout == "-" ? "(standard output)" : std::string(fnameout);
    if (fnameout == "-") return open_descriptor(std::move(output), STDOUT_FILENO, input, streams);
    sim_target found = find_sim_target(output.name);
    opened_output opened = open_target(std::move(output), found, input, streams);
    release_target(found);
    return opened;
}

run_result write_sim(sim_output& output, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(output.handle, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return system_failure(output.name, "cannot write", written < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

run_result close_written_file(sim_output& output) {
    if (output.mode_after_write != 0 && fchmod(output.handle, output.mode_after_write) != 0)
        return system_failure(output.name, "cannot give the new file the old one's mode", errno);
    // A write can fail as late as the close (a full disk over NFS, say).
    const int closed = close(output.handle);
    output.handle = no_handle;
    return closed == 0 ? run_result{} : system_failure(output.name, "cannot write", errno);
}

void close_output_file(sim_output& output) {
    if (output.handle >= 0) close(output.handle);
    output.handle = no_handle;
}

int put_temporary_in_place(const sim_output& output) {
    const int renamed =
        renameat(output.directory, output.temp_name.c_str(), output.directory, output.final_name.c_str());
    return renamed == 0 ? 0 : errno;
}

void remove_temporary_file(const sim_output& output) {
    unlinkat(output.directory, output.temp_name.c_str(), 0);
}

void close_output_directory(sim_output& output) {
    if (output.directory >= 0) close(output.directory);
    output.directory = no_handle;
}

}  // namespace ihex2sim
