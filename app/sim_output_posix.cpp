#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "app/interrupt_cleanup.hpp"
#include "app/posix_files.hpp"
#include "app/sim_output.hpp"

namespace ihex2sim {
namespace {

constexpr int max_link_hops = 40;  // as many as the kernel follows
constexpr std::string_view temp_tag = ".tmp-";
constexpr std::size_t temp_random_chars = 6;
constexpr int temp_attempts = 100;

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) { return path.substr(directory_of(path).size()); }

// A directory as the system calls take it: "" is the current one.
const char* as_directory(const std::string& directory) { return directory.empty() ? "." : directory.c_str(); }

enum class target_kind { failed, new_file, regular_file, directory, special_file, open_descriptor };

// What a write to a SIM path would land on, found the way the kernel's open would find it.
struct target {
    target_kind kind = target_kind::failed;
    std::string path;       // with its symbolic links followed
    struct stat status {};  // regular_file: the file found
    int descriptor = -1;    // open_descriptor: this process's descriptor that the path names
    std::string_view what;  // failed: what could not be done, and error why
    int error = 0;
};

target failed_target(std::string_view what, int error) {
    target failed;
    failed.what = what;
    failed.error = error;
    return failed;
}

target path_target(target_kind kind, std::string path) {
    target found;
    found.kind = kind;
    found.path = std::move(path);
    return found;
}

target found_target(std::string path, const struct stat& status) {
    target found = path_target(target_kind::special_file, std::move(path));
    found.status = status;
    if (S_ISREG(status.st_mode))
        found.kind = target_kind::regular_file;
    else if (S_ISDIR(status.st_mode))
        found.kind = target_kind::directory;
    return found;
}

// The links in /proc (/dev/stdout, /dev/fd/N and /proc/self/fd/N lead there) stand for open
// files, not for paths: their text ("pipe:[123]", "/x.sim (deleted)") is no name to write to.
bool on_proc(const std::string& directory) {
    struct statfs system {};
    return statfs(as_directory(directory), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// This process's descriptor that the link `directory` + `base` in /proc stands for, or -1.
int own_descriptor(const std::string& directory, const std::string& base) {
    if (base.empty() || base.size() > 9 || base.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    struct stat found {};
    struct stat own {};
    if (stat(as_directory(directory), &found) != 0 || stat("/proc/self/fd", &own) != 0) return -1;
    if (found.st_dev != own.st_dev || found.st_ino != own.st_ino) return -1;
    return std::stoi(base);
}

target proc_link_target(const std::string& path) {
    const int descriptor = own_descriptor(directory_of(path), base_of(path));
    if (descriptor < 0) return path_target(target_kind::special_file, path);
    target found = path_target(target_kind::open_descriptor, path);
    found.descriptor = descriptor;
    return found;
}

// The kernel follows a link in a sticky directory that anyone may write to (/tmp) only for the
// link's owner or the directory's, so that no user can send another's writes elsewhere. The run
// keeps that rule whatever the system's setting: it follows links itself, to rename over their
// target.
bool may_follow(const struct stat& link, const std::string& directory) {
    struct stat holder {};
    if (stat(as_directory(directory), &holder) != 0) return false;
    const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == holder.st_uid;
}

target resolve(std::string path) {
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return path_target(target_kind::new_file, std::move(path));
            return failed_target("cannot open", errno);
        }
        if (!S_ISLNK(status.st_mode)) return found_target(std::move(path), status);
        const std::string directory = directory_of(path);
        if (on_proc(directory)) return proc_link_target(path);
        if (hops == max_link_hops) return failed_target("cannot open", ELOOP);
        if (!may_follow(status, directory))
            return failed_target("will not follow another user's symbolic link in a shared directory",
                                 EACCES);
        std::array<char, PATH_MAX> link{};
        const ssize_t size = readlink(path.c_str(), link.data(), link.size());
        if (size < 0) return failed_target("cannot open", errno);
        if (static_cast<std::size_t>(size) == link.size()) return failed_target("cannot open", ENAMETOOLONG);
        const std::string_view text(link.data(), static_cast<std::size_t>(size));
        path = text.front() == '/' ? std::string(text) : directory + std::string(text);
    }
}

run_result refuse_input(const sim_output& output) {
    return failure(shown_name(output.name) + ": is the input file; not overwriting it");
}

bool is_input(const struct stat& status, const file_identity& input) {
    return input.regular && same_file(identity_of(status), input);
}

opened_output opened(sim_output& output) { return {std::move(output), {}}; }

// The status is made before output is moved from: it names the output.
opened_output failed(sim_output& output, run_result status) {
    discard_sim_output(output);
    return {std::move(output), std::move(status)};
}

opened_output checked_in_place(sim_output& output, const file_identity& input) {
    struct stat status {};
    if (fstat(output.handle, &status) == 0 && is_input(status, input))
        return failed(output, refuse_input(output));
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

opened_output open_in_place(sim_output output, const std::string& path, const file_identity& input) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && is_input(status, input))
        return failed(output, refuse_input(output));
    output.handle = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (output.handle < 0) return failed(output, system_failure(output.name, "cannot open", errno));
    return checked_in_place(output, input);
}

// The start of the temporary file's name: "." and the SIM file's name, cut where the whole
// name would exceed the directory's limit (at a character's start, not inside a UTF-8 one).
std::string temp_prefix(const std::string& final_name, int directory) {
    const long limit = fpathconf(directory, _PC_NAME_MAX);
    const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    const std::size_t fixed = 1 + temp_tag.size() + temp_random_chars;
    std::size_t kept = std::min(final_name.size(), name_max > fixed ? name_max - fixed : 0);
    while (kept > 0 && kept < final_name.size() &&
           (static_cast<unsigned char>(final_name[kept]) & 0xC0) == 0x80)
        --kept;
    std::string prefix(1, '.');
    prefix.append(final_name, 0, kept);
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

// What the replaced file had: its owner and group where the user may set them (root may; a
// user may give a group of their own), its access ACL, its mode with the special bits.
int copy_attributes(int temp, const std::string& path, const struct stat& existing) {
    if (fchown(temp, existing.st_uid, existing.st_gid) != 0 &&
        fchown(temp, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        // Not permitted: the new file is the user's own, as any file they create.
    }
    // Without ACL support on the file system, the mode bits alone.
    if (const acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS); acl != nullptr) {
        const int set = acl_set_fd(temp, acl);
        const int error = errno;
        acl_free(acl);
        if (set != 0 && error != ENOTSUP) return error;
    }
    return fchmod(temp, existing.st_mode & 07777) == 0 ? 0 : errno;
}

opened_output open_temporary(sim_output output, const target& found) {
    const std::string directory = directory_of(found.path);
    output.final_name = base_of(found.path);
    if (output.final_name.empty())
        return failed(output, system_failure(output.name, "cannot create", EISDIR));
    output.directory = open(as_directory(directory), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (output.directory < 0) return failed(output, system_failure(output.name, "cannot create", errno));
    if (const int error = create_temporary(output); error != 0) {
        const std::string what =
            "cannot create its temporary file in " + shown_name(directory.empty() ? "./" : directory);
        return failed(output, system_failure(output.name, what, error));
    }
    if (found.kind == target_kind::regular_file) {
        if (const int error = copy_attributes(output.handle, found.path, found.status); error != 0)
            return failed(
                output,
                system_failure(output.name, "cannot give the new file the old one's permissions", error));
    }
    return opened(output);
}

opened_output open_file(sim_output output, const target& found, const file_identity& input) {
    if (is_input(found.status, input)) return failed(output, refuse_input(output));
    // A file the user may not write stays as it is, as opening it for writing would keep it.
    if (faccessat(AT_FDCWD, found.path.c_str(), W_OK, AT_EACCESS) != 0)
        return failed(output, system_failure(output.name, "cannot open", errno));
    return open_temporary(std::move(output), found);
}

}  // namespace

opened_output open_sim_output(std::string_view fnameout, const file_identity& input,
                              const standard_streams& streams) {
    sim_output output;
    output.name = fnameout == "-" ? "(standard output)" : std::string(fnameout);
    if (fnameout.empty()) return {std::move(output), failure("the SIM file name is empty")};
    if (fnameout == "-") return open_descriptor(std::move(output), STDOUT_FILENO, input, streams);
    const target found = resolve(output.name);
    switch (found.kind) {
        case target_kind::failed: return failed(output, system_failure(output.name, found.what, found.error));
        case target_kind::open_descriptor:
            return open_descriptor(std::move(output), found.descriptor, input, streams);
        case target_kind::special_file: return open_in_place(std::move(output), found.path, input);
        case target_kind::directory:
            return failed(output, system_failure(output.name, "cannot create", EISDIR));
        case target_kind::new_file: return open_temporary(std::move(output), found);
        case target_kind::regular_file: return open_file(std::move(output), found, input);
    }
    return failed(output, system_failure(output.name, "cannot open", EINVAL));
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

run_result commit_sim_output(sim_output& output) {
    // A write can fail as late as the close (a full disk over NFS, say).
    const int closed = close(output.handle);
    output.handle = no_handle;
    if (closed != 0) {
        run_result status = system_failure(output.name, "cannot write", errno);
        discard_sim_output(output);
        return status;
    }
    if (!output.temp_name.empty()) {
        hold_interrupts();
        const bool renamed = renameat(output.directory, output.temp_name.c_str(), output.directory,
                                      output.final_name.c_str()) == 0;
        const int error = errno;
        if (renamed) forget_temporary();
        release_interrupts();
        if (!renamed) {
            run_result status = system_failure(output.name, "cannot replace", error);
            discard_sim_output(output);
            return status;
        }
        output.temp_name.clear();
    }
    discard_sim_output(output);
    return {};
}

void discard_sim_output(sim_output& output) {
    if (output.handle >= 0) close(output.handle);
    output.handle = no_handle;
    if (!output.temp_name.empty()) {
        hold_interrupts();
        unlinkat(output.directory, output.temp_name.c_str(), 0);
        forget_temporary();
        release_interrupts();
        output.temp_name.clear();
    }
    if (output.directory >= 0) close(output.directory);
    output.directory = no_handle;
}

}  // namespace ihex2sim
