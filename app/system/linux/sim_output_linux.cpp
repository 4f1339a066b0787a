#include <fcntl.h>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/linux/linux_files.hpp"
#include "app/system/linux/sim_path_linux.hpp"
#include "app/system/sim_output.hpp"
#include "app/system/sim_output_steps.hpp"

namespace ihex2sim {
namespace {

constexpr std::string_view temp_tag = ".tmp-";
constexpr std::size_t temp_random_chars = 6;
constexpr int temp_attempts = 100;
constexpr const char* access_acl = "system.posix_acl_access";
constexpr const char* default_acl = "system.posix_acl_default";
constexpr std::uint32_t overflow_id = 65534;  // what the kernel shows for an id a namespace does not map

bool is_input(const struct stat& status, const file_identity& input) {
    return overwrites_input(identity_of(status), input);
}

opened_output checked_in_place(sim_output& output, const file_identity& input) {
    struct stat status {};
    if (fstat(output.handle, &status) == 0 && is_input(status, input)) return refuse_input(output);
    return output_opened(output);
}

opened_output refuse(sim_output& output, std::string_view why) {
    return output_failed(output, failure(shown_name(output.name) + ": " + std::string(why)));
}

// An open descriptor is written where it stands, appending where it was opened for appending.
opened_output open_descriptor(sim_output output, int descriptor, const file_identity& input,
                              const standard_streams& streams) {
    if (streams.closed(descriptor))
        return output_failed(output, system_failure(output.name, "cannot write", EBADF));
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY)
        return refuse(output, "cannot write: the descriptor is open for reading only");
    // Standard output is the run's to close, which reports a write that fails that late; any
    // other descriptor is written through a copy, and stays open.
    output.handle =
        descriptor == STDOUT_FILENO ? descriptor : fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (output.handle < 0) return output_failed(output, system_failure(output.name, "cannot write", errno));
    struct stat status {};
    if (fstat(output.handle, &status) != 0) return output_opened(output);
    if (is_input(status, input)) return refuse_input(output);
    // A regular file not opened for appending keeps the SIM bytes from where it stood, nothing
    // of what followed: as a file the shell truncates.
    output.truncate_at_end = S_ISREG(status.st_mode) && (flags & O_APPEND) == 0;
    return output_opened(output);
}

opened_output open_in_place(sim_output output, sim_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    // The kernel's protected_fifos rule, whatever the system's setting: another user's FIFO in
    // a shared directory would feed that user's reader.
    if (S_ISFIFO(found.status.st_mode) && !owned_here(found.status, found.directory))
        return output_failed(
            output,
            system_failure(output.name, "will not write another user's FIFO in a shared directory", EACCES));
    output.handle =
        openat(found.directory, found.name.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (output.handle < 0) return output_failed(output, system_failure(output.name, "cannot open", errno));
    return checked_in_place(output, input);
}

// Whether the file is this program's own, as it was started.
bool is_own_program(const struct stat& file) {
    const auto* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    struct stat own {};
    return started != nullptr && stat(started, &own) == 0 && own.st_dev == file.st_dev &&
           own.st_ino == file.st_ino;
}

// A file named through a link of procfs: a pipe or terminal is written as it is; a regular file
// could be neither replaced nor written safely where that process stands in it.
opened_output open_proc_file(sim_output output, const sim_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    if (S_ISREG(found.status.st_mode)) {
        if (is_own_program(found.status))
            return refuse(output, "is this program's own file; not overwriting it");
        return refuse(output, found.in_fd_directory
                                  ? "is a file open in another process; name the file itself"
                                  : "names a file through /proc; name the file itself");
    }
    output.handle = open(descriptor_path(found.descriptor).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (output.handle < 0) return output_failed(output, system_failure(output.name, "cannot open", errno));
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

// The attribute's bytes of an open file: empty where it has none, or the error.
struct attribute_bytes {
    std::string bytes;
    int error = 0;
};

attribute_bytes attribute_of(int file, const char* attribute) {
    std::array<char, 65536> buffer{};  // the kernel's largest attribute value
    const ssize_t size = fgetxattr(file, attribute, buffer.data(), buffer.size());
    if (size >= 0) return {std::string(buffer.data(), static_cast<std::size_t>(size)), 0};
    // Without ACL support on the file system, or without an ACL: the mode bits alone.
    if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS) return {};
    return {{}, errno};
}

// A new file's access ACL from its directory's default ACL and the mode asked for, as the
// kernel makes it: the owner's, the mask's (or the group's where there is no mask) and the
// others' entries limited by the mode's bits, and the mode those entries give. Entries are 8
// bytes after a 4-byte header, tag and permissions little-endian whatever the machine.
std::uint32_t mask_inherited_acl(std::string& acl, std::uint32_t mode) {
    constexpr unsigned user_obj = 0x01, group_obj = 0x04, mask = 0x10, other = 0x20;
    bool has_mask = false;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8)
        has_mask |= static_cast<unsigned char>(acl[at]) == mask;
    std::uint32_t result = 0;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const unsigned tag = static_cast<unsigned char>(acl[at]);
        const int shift = tag == user_obj                        ? 6
                          : tag == other                         ? 0
                          : tag == (has_mask ? mask : group_obj) ? 3
                                                                 : -1;
        if (shift < 0) continue;
        const std::uint32_t kept = static_cast<unsigned char>(acl[at + 2]) & (mode >> shift) & 7u;
        acl[at + 2] = static_cast<char>(kept);
        result |= kept << shift;
    }
    return result;
}

// What a named temporary file, made 0600 so that no one else may open it, is to get as a new
// file: what the directory's default ACL gives 0666, or 0666 less the umask.
int plan_new_file_mode(sim_output& output) {
    const int directory = openat(output.place.directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    attribute_bytes inherited = directory >= 0 ? attribute_of(directory, default_acl) : attribute_bytes{};
    if (directory >= 0) close(directory);
    if (inherited.error != 0) return inherited.error;
    if (!inherited.bytes.empty()) {
        output.place.final_mode = mask_inherited_acl(inherited.bytes, 0666);
        output.place.final_acl = std::move(inherited.bytes);
        return 0;
    }
    const mode_t mask = umask(0);
    umask(mask);
    output.place.final_mode = 0666 & ~mask;
    return 0;
}

// A named temporary file, made 0600 and recorded for the interrupt clean-up as it appears.
int create_named_temporary(sim_output& output) {
    const std::string prefix = temp_prefix(output.place.final_name, output.place.directory);
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        output.temp_name = prefix + random_chars();
        int error = 0;
        {
            const interrupts_held held;
            output.handle = openat(output.place.directory, output.temp_name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
            error = errno;
            if (output.handle >= 0) remember_temporary(output.place.directory, output.temp_name.c_str());
        }
        if (output.handle >= 0) return 0;
        if (error != EEXIST) {
            output.temp_name.clear();
            return error;
        }
    }
    output.temp_name.clear();
    return EEXIST;
}

// Whether the unnamed file can get a name at the end: through its descriptor alone (root, or
// its opener since Linux 6.10), else through procfs. Asked for the name ".", which is always
// there: the kernel looks the file up first, and then fails without making anything.
bool can_be_named(int file, int directory) {
    if (linkat(file, "", directory, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST) return true;
    return linkat(AT_FDCWD, descriptor_path(file).c_str(), directory, ".", AT_SYMLINK_FOLLOW) != 0 &&
           errno == EEXIST;
}

// The unnamed temporary file, where the file system makes one (O_TMPFILE) and the process can
// name it later, so that no one else can open it and a killed run leaves nothing; the kernel
// gives it a new file's mode or default ACL itself. 0, EOPNOTSUPP where a named one must do
// instead, or the error.
int create_unnamed_temporary(sim_output& output) {
    output.handle = openat(output.place.directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (output.handle >= 0 && can_be_named(output.handle, output.place.directory)) {
        output.place.unnamed = true;
        output.temp_name = output.place.final_name;  // the name it tries first, for a new file
        return 0;
    }
    if (output.handle < 0) return errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
    close_output_file(output);  // an older kernel without procfs: it could never be named
    return EOPNOTSUPP;
}

// The directory as the user may know it, for a message: the kernel's name for it.
std::string directory_name(int directory) {
    std::array<char, PATH_MAX> text{};
    const ssize_t size = readlink(descriptor_path(directory).c_str(), text.data(), text.size() - 1);
    if (size <= 0) return "its directory";
    std::string name(text.data(), static_cast<std::size_t>(size));
    return shown_name(name.back() == '/' ? name : name + "/");
}

// What the replaced file has, for the new one to get at the commit: its owner and group (where
// the user may set them), its access ACL and its mode.
int keep_attributes(sim_output& output, int existing, const struct stat& status) {
    attribute_bytes acl = attribute_of(existing, access_acl);
    if (acl.error != 0) return acl.error;
    output.place.final_acl = std::move(acl.bytes);
    output.place.final_owner = true;
    output.place.owner = status.st_uid;
    output.place.group = status.st_gid;
    output.place.final_mode = status.st_mode & 07777;
    return 0;
}

// The directory's attributes (STATX_ATTR_*), 0 where they cannot be had.
std::uint64_t directory_attributes(int directory) {
    struct statx found {};
    return statx(directory, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &found) == 0 ? found.stx_attributes : 0;
}

// Why the rename into this directory, or over this file, would fail, found before converting:
// the kernel renames over no append-only or immutable file, removes no name from an
// append-only directory, changes nothing in an immutable one, and renames over no mount point.
std::string_view rename_obstacle(int directory, const std::string& name, bool replacing) {
    const std::uint64_t attributes = directory_attributes(directory);
    if ((attributes & STATX_ATTR_IMMUTABLE) != 0)
        return replacing ? "cannot replace: its directory is immutable"
                         : "cannot create: its directory is immutable";
    if (replacing && (attributes & STATX_ATTR_APPEND) != 0)
        return "cannot replace: its directory is append-only";
    struct statx found {};
    if (!replacing || statx(directory, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &found) != 0)
        return {};
    if ((found.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) return "cannot replace: the file is immutable";
    if ((found.stx_attributes & STATX_ATTR_APPEND) != 0) return "cannot replace: the file is append-only";
    if ((found.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return "cannot replace: the file is a mount point; write to the file mounted there";
    return {};
}

opened_output open_temporary(sim_output output, sim_target& found, int existing) {
    output.place.directory = std::exchange(found.directory, -1);
    output.place.final_name = found.name;
    const bool replacing = found.kind == target_kind::regular_file;
    if (!replacing)  // a replaced file's obstacles are looked for before it is opened
        if (const std::string_view obstacle =
                rename_obstacle(output.place.directory, output.place.final_name, false);
            !obstacle.empty())
            return refuse(output, obstacle);
    if (replacing)
        if (const int error = keep_attributes(output, existing, found.status); error != 0)
            return output_failed(
                output,
                system_failure(output.name, "cannot give the new file the old one's access rights", error));
    int error = create_unnamed_temporary(output);
    if (error == EOPNOTSUPP) {
        // A named one leaves its name by a rename, which an append-only directory refuses (and
        // it could not be removed there either).
        if (!replacing && (directory_attributes(output.place.directory) & STATX_ATTR_APPEND) != 0)
            return refuse(output, "cannot create: its directory is append-only");
        error = replacing ? 0 : plan_new_file_mode(output);
        if (error == 0) error = create_named_temporary(output);
    }
    if (error != 0) {
        const std::string what =
            "cannot create its temporary file in " + directory_name(output.place.directory);
        return output_failed(output, system_failure(output.name, what, error));
    }
    return output_opened(output);
}

// Whether the process has the capability in its own user namespace.
bool has_capability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    return syscall(SYS_capget, &header, data.data()) == 0 &&
           (data[static_cast<std::size_t>(capability) / 32].effective & (1u << (capability % 32))) != 0;
}

// Without procfs to read the map from: whether the kernel takes the id as one of this
// namespace's, by making it the file-system id for a moment (an id it does not map leaves the
// old one). The old one is back before any file is looked at.
bool mapped_by_trying(std::uint32_t id, bool user_id) {
    const auto unset = static_cast<std::uint32_t>(-1);  // changes nothing, and tells the id in use
    const int before = user_id ? setfsuid(id) : setfsgid(id);
    const bool mapped = static_cast<std::uint32_t>(user_id ? setfsuid(unset) : setfsgid(unset)) == id;
    if (user_id)
        setfsuid(static_cast<uid_t>(before));
    else
        setfsgid(static_cast<gid_t>(before));
    return mapped;
}

// Whether the id is one the process's user namespace maps: any id but the overflow id is; the
// overflow id is only where a line of the map ("inside outside count") covers it.
bool id_mapped(std::uint32_t id, const char* map, bool user_id) {
    if (id != overflow_id) return true;
    std::FILE* lines = std::fopen(map, "re");
    if (lines == nullptr) return mapped_by_trying(id, user_id);
    unsigned long inside = 0, outside = 0, count = 0;
    bool mapped = false;
    while (!mapped && std::fscanf(lines, "%lu %lu %lu", &inside, &outside, &count) == 3)
        mapped = id >= inside && id - inside < count;
    std::fclose(lines);
    return mapped;
}

// Only the owner of a file or of its directory may rename over it in a sticky directory, or a
// process with CAP_FOWNER over a file whose owner and group its namespace maps (root in a user
// namespace is not root over the files of users it does not map).
bool may_replace(const struct stat& existing, int directory) {
    struct stat holder {};
    if (fstat(directory, &holder) != 0 || (holder.st_mode & S_ISVTX) == 0) return true;
    if (existing.st_uid == geteuid() || holder.st_uid == geteuid()) return true;
    return has_capability(CAP_FOWNER) && id_mapped(existing.st_uid, "/proc/self/uid_map", true) &&
           id_mapped(existing.st_gid, "/proc/self/gid_map", false);
}

// The file to replace, opened for writing as the check that the user may write it (a file the
// user may not write stays as it is, as opening it for writing would keep it), and to read its
// ACL through: no check goes back through its name. Opening changes nothing in it.
opened_output open_file(sim_output output, sim_target& found, const file_identity& input) {
    // Another run may put its file in place between the walk and the open: the checks are made
    // again on the file that stands there then, a few times, before the run gives up.
    constexpr int looks = 3;
    for (int look = 0; look < looks; ++look) {
        if (is_input(found.status, input)) return refuse_input(output);
        if (!may_replace(found.status, found.directory))
            return output_failed(
                output, system_failure(output.name,
                                       "cannot replace another user's file in a sticky directory", EPERM));
        if (const std::string_view obstacle = rename_obstacle(found.directory, found.name, true);
            !obstacle.empty())
            return refuse(output, obstacle);
        const int existing = openat(found.directory, found.name.c_str(),
                                    O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (existing < 0) return output_failed(output, system_failure(output.name, "cannot open", errno));
        struct stat status {};
        const bool looked_at = fstat(existing, &status) == 0;
        if (looked_at && status.st_dev == found.status.st_dev && status.st_ino == found.status.st_ino) {
            opened_output result = open_temporary(std::move(output), found, existing);
            close(existing);
            return result;
        }
        close(existing);
        if (!looked_at || !S_ISREG(status.st_mode)) break;
        found.status = status;
    }
    return refuse(output, "cannot replace: the file changed while the run looked at it");
}

opened_output open_target(sim_output output, sim_target& found, const file_identity& input,
                          const standard_streams& streams) {
    switch (found.kind) {
        case target_kind::failed:
            return output_failed(output, system_failure(output.name, found.what, found.error));
        case target_kind::open_descriptor:
            return open_descriptor(std::move(output), found.descriptor, input, streams);
        case target_kind::proc_file: return open_proc_file(std::move(output), found, input);
        case target_kind::special_file: return open_in_place(std::move(output), found, input);
        case target_kind::directory:
            return output_failed(output, system_failure(output.name, "cannot create", EISDIR));
        case target_kind::new_file: return open_temporary(std::move(output), found, -1);
        case target_kind::regular_file: return open_file(std::move(output), found, input);
    }
    return output_failed(output, system_failure(output.name, "cannot open", EINVAL));
}

// Gives the temporary file what it keeps from the replaced file, or a new file's mode. A write,
// and a change of owner, clear the set-user-ID and set-group-ID bits: the mode comes last.
run_result give_final_attributes(const sim_output& output) {
    if (output.place.final_owner && fchown(output.handle, output.place.owner, output.place.group) != 0 &&
        fchown(output.handle, static_cast<uid_t>(-1), output.place.group) != 0) {
        // Not permitted: the new file is the user's own, as any file they create.
    }
    if (!output.place.final_acl.empty() &&
        fsetxattr(output.handle, access_acl, output.place.final_acl.data(), output.place.final_acl.size(),
                  0) != 0 &&
        errno != ENOTSUP)
        return system_failure(output.name, "cannot give the new file the old one's access rights", errno);
    // A replaced file without an ACL gets none: not what the directory's default ACL gave the
    // temporary file.
    if (output.place.final_owner && output.place.final_acl.empty() &&
        fremovexattr(output.handle, access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return system_failure(output.name, "cannot give the new file the old one's access rights", errno);
    if (output.place.final_mode != 0 && fchmod(output.handle, output.place.final_mode) != 0)
        return system_failure(output.name, "cannot give the new file the old one's mode", errno);
    return {};
}

// Gives the unnamed temporary file a name beside the SIM file: the SIM name itself where that
// is still free (nothing to rename then), else a fresh temporary name. Through the descriptor
// alone where the kernel lets its opener do so, else through procfs.
int link_unnamed(const sim_output& output, std::string& linked) {
    const bool new_file = !output.place.final_owner;
    std::string prefix;
    int error = EEXIST;
    for (int attempt = 0; attempt < temp_attempts && error == EEXIST; ++attempt) {
        if (!new_file || attempt > 0) {
            if (prefix.empty()) prefix = temp_prefix(output.place.final_name, output.place.directory);
            linked = prefix + random_chars();
        } else {
            linked = output.place.final_name;
        }
        error =
            linkat(output.handle, "", output.place.directory, linked.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
        if (error == ENOENT || error == EPERM)
            error = linkat(AT_FDCWD, descriptor_path(output.handle).c_str(), output.place.directory,
                           linked.c_str(), AT_SYMLINK_FOLLOW) == 0
                        ? 0
                        : errno;
    }
    return error;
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
    if (output.truncate_at_end) {
        const off_t end = lseek(output.handle, 0, SEEK_CUR);
        if (end < 0 || ftruncate(output.handle, end) != 0)
            return system_failure(output.name, "cannot write", errno);
    }
    if (!output.temp_name.empty())
        if (run_result given = give_final_attributes(output); !given.ok) return given;
    if (output.place.unnamed) return {};  // closed once it has its name
    // A write can fail as late as the close (a full disk over NFS, say).
    const int closed = close(output.handle);
    output.handle = no_handle;
    return closed == 0 ? run_result{} : system_failure(output.name, "cannot write", errno);
}

void close_output_file(sim_output& output) {
    if (output.handle >= 0) close(output.handle);
    output.handle = no_handle;
}

int put_temporary_in_place(sim_output& output) {
    if (!output.place.unnamed) {
        const int renamed = renameat(output.place.directory, output.temp_name.c_str(), output.place.directory,
                                     output.place.final_name.c_str());
        return renamed == 0 ? 0 : errno;
    }
    // The name's life is as short as can be: the rename follows the link at once, and the close
    // (which fails on no file system that makes unnamed files) comes after.
    std::string linked;
    int error = link_unnamed(output, linked);
    if (error == 0 && linked != output.place.final_name &&
        renameat(output.place.directory, linked.c_str(), output.place.directory,
                 output.place.final_name.c_str()) != 0) {
        error = errno;
        unlinkat(output.place.directory, linked.c_str(), 0);
    }
    const int closed = close(output.handle);
    output.handle = no_handle;
    return error != 0 ? error : closed == 0 ? 0 : errno;
}

void remove_temporary_file(const sim_output& output) {
    if (!output.place.unnamed) unlinkat(output.place.directory, output.temp_name.c_str(), 0);
}

void close_output_directory(sim_output& output) {
    if (output.place.directory >= 0) close(output.place.directory);
    output.place.directory = no_handle;
}

}  // namespace ihex2sim
