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
#include <optional>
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

opened_output refuse(sim_output& output, refusal why, int error = 0) {
    return output_failed(output, refusal_failure(output.name, why, error));
}

std::size_t read_some(int descriptor, std::span<char> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = read(descriptor, into.data() + got, into.size() - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return got;
}

// The start of the regular file an open descriptor is on, read through a descriptor of its own
// (the caller's offset stays where it is).
run_result check_start_through(const sim_output& output, const replace_check& check) {
    if (check.kept == kept_format::none) return {};
    const int own =
        open(descriptor_path(output.handle).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return {};
    run_result kept =
        check_existing_start(output, check, [&](std::span<char> into) { return read_some(own, into); });
    close(own);
    return kept;
}

// An open descriptor is written where it stands, appending where it was opened for appending.
opened_output open_descriptor(sim_output output, int descriptor, const file_identity& input,
                              const standard_streams& streams, const replace_check& check) {
    if (streams.closed(descriptor))
        return output_failed(output, system_failure(output.name, "cannot write", EBADF));
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return refuse(output, refusal::read_only_descriptor);
    // Standard output is the run's to close, which reports a write that fails that late; any
    // other descriptor is written through a copy, and stays open.
    output.handle =
        descriptor == STDOUT_FILENO ? descriptor : fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (output.handle < 0) return output_failed(output, system_failure(output.name, "cannot write", errno));
    struct stat status {};
    if (fstat(output.handle, &status) != 0) return output_opened(output);
    if (is_input(status, input)) return refuse_input(output);
    if (S_ISREG(status.st_mode))
        if (run_result kept = check_start_through(output, check); !kept.ok)
            return output_failed(output, std::move(kept));
    // A regular file not opened for appending keeps the SIM bytes from where it stood, nothing
    // of what followed: as a file the shell truncates.
    output.truncate_at_end = S_ISREG(status.st_mode) && (flags & O_APPEND) == 0;
    return output_opened(output);
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A device, FIFO or socket the walk found, opened once (O_NOFOLLOW: a link swapped in is not
// followed; no O_TRUNC: a regular file swapped in is not emptied) and written only if what was
// opened is what the walk found.
opened_output open_in_place(sim_output output, sim_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    // The kernel's protected_fifos rule, whatever the system's setting: another user's FIFO in
    // a shared directory would feed that user's reader.
    if (S_ISFIFO(found.status.st_mode) && !owned_here(found.status, found.directory))
        return refuse(output, refusal::another_users_fifo, EACCES);
    output.handle = openat(found.directory, found.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (output.handle < 0) return output_failed(output, system_failure(output.name, "cannot open", errno));
    struct stat opened {};
    if (fstat(output.handle, &opened) != 0 || !same_inode(opened, found.status) ||
        (opened.st_mode & S_IFMT) != (found.status.st_mode & S_IFMT))
        return refuse(output, refusal::changed_in_place);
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
        if (is_own_program(found.status)) return refuse(output, refusal::own_program);
        return refuse(output,
                      found.in_fd_directory ? refusal::another_process_file : refusal::file_through_proc);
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

// The replaced file as it was opened: for reading where the user may read it (its start is
// looked at through it), else O_PATH; its status as that descriptor sees it.
struct existing_file {
    int descriptor = -1;
    bool readable = false;
    struct stat status {};

    existing_file() = default;
    existing_file(const existing_file&) = delete;
    existing_file& operator=(const existing_file&) = delete;
    ~existing_file() {
        if (descriptor >= 0) close(descriptor);
    }
};

// The access ACL of the replaced file: through its descriptor, or where it could only be
// opened O_PATH (which fgetxattr does not take), through procfs.
attribute_bytes access_acl_of(const existing_file& existing) {
    if (existing.readable) return attribute_of(existing.descriptor, access_acl);
    std::array<char, 65536> buffer{};
    const ssize_t size =
        getxattr(descriptor_path(existing.descriptor).c_str(), access_acl, buffer.data(), buffer.size());
    if (size >= 0) return {std::string(buffer.data(), static_cast<std::size_t>(size)), 0};
    if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS) return {};
    return {{}, errno};
}

// What the replaced file has, for the new one to get at the commit: its owner and group (where
// the user may set them), its access ACL and its mode (0000 too).
int keep_attributes(sim_output& output, const existing_file& existing) {
    attribute_bytes acl = access_acl_of(existing);
    if (acl.error != 0) return acl.error;
    output.place.final_acl = std::move(acl.bytes);
    output.place.final_owner = true;
    output.place.owner = existing.status.st_uid;
    output.place.group = existing.status.st_gid;
    output.place.final_mode = existing.status.st_mode & 07777;
    return 0;
}

// The attributes (STATX_ATTR_*) of an open file or directory, 0 where they cannot be had.
std::uint64_t attributes_of(int descriptor) {
    struct statx found {};
    return statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &found) == 0 ? found.stx_attributes : 0;
}

// Why the rename into a directory of these attributes, or over a file of these, would fail,
// found before converting: the kernel renames over no append-only or immutable file, removes
// no name from an append-only directory, changes nothing in an immutable one, and renames over
// no mount point. No file: a new one.
std::optional<refusal> rename_obstacle(std::uint64_t directory, std::optional<std::uint64_t> file) {
    if ((directory & STATX_ATTR_IMMUTABLE) != 0)
        return file ? refusal::directory_immutable_replace : refusal::directory_immutable_create;
    if (!file) return std::nullopt;
    if ((directory & STATX_ATTR_APPEND) != 0) return refusal::directory_append_only_replace;
    if ((*file & STATX_ATTR_IMMUTABLE) != 0) return refusal::file_immutable;
    if ((*file & STATX_ATTR_APPEND) != 0) return refusal::file_append_only;
    if ((*file & STATX_ATTR_MOUNT_ROOT) != 0) return refusal::file_mount_point;
    return std::nullopt;
}

opened_output open_temporary(sim_output output, sim_target& found, const existing_file* existing) {
    output.place.directory = std::exchange(found.directory, -1);
    output.place.final_name = found.name;
    const bool replacing = existing != nullptr;
    if (!replacing)  // a replaced file's obstacles are looked for before it is opened
        if (const auto obstacle = rename_obstacle(attributes_of(output.place.directory), std::nullopt))
            return refuse(output, *obstacle);
    if (replacing)
        if (const int error = keep_attributes(output, *existing); error != 0)
            return refuse(output, refusal::no_access_rights, error);
    int error = create_unnamed_temporary(output);
    if (error == EOPNOTSUPP) {
        // A named one leaves its name by a rename, which an append-only directory refuses (and
        // it could not be removed there either).
        if (!replacing && (attributes_of(output.place.directory) & STATX_ATTR_APPEND) != 0)
            return refuse(output, refusal::directory_append_only_create);
        error = replacing ? 0 : plan_new_file_mode(output);
        if (error == 0) error = create_named_temporary(output);
    }
    if (error != 0)
        return output_failed(output, refusal_failure(output.name, refusal::no_temporary_file, error,
                                                     directory_name(output.place.directory)));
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

// Opens the file at the walk's directory and name without following a link swapped in since:
// for reading where it may be read, else O_PATH (which asks nothing of its mode).
int open_existing(const sim_target& found, existing_file& existing) {
    existing.descriptor = openat(found.directory, found.name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    existing.readable = existing.descriptor >= 0;
    if (existing.descriptor < 0 && errno == EACCES)
        existing.descriptor = openat(found.directory, found.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (existing.descriptor < 0) return errno;
    return fstat(existing.descriptor, &existing.status) == 0 ? 0 : errno;
}

// The file to replace: whatever regular file stands at the name the walk found when it is
// opened (another run may have put its own there since, which is no fault), opened once, for
// reading only, so that no watcher sees a write, no lease is broken and a program being run
// from it is no obstacle, as for a rename. Every check is made on that descriptor: its start,
// the rules of a sticky directory, what the kernel would not rename over, and the kernel's own
// access check for writing (effective ids, ACLs), so that a file the user may not write stays
// as it is, as opening it for writing would keep it.
opened_output open_file(sim_output output, sim_target& found, const file_identity& input,
                        const replace_check& check) {
    const std::uint64_t directory_attributes = attributes_of(found.directory);
    existing_file existing;
    if (const int error = open_existing(found, existing); error != 0)
        return output_failed(output, system_failure(output.name, "cannot open", error));
    if (!S_ISREG(existing.status.st_mode)) return refuse(output, refusal::changed);
    if (is_input(existing.status, input)) return refuse_input(output);
    if (existing.readable)
        if (run_result kept = check_existing_start(
                output, check, [&](std::span<char> into) { return read_some(existing.descriptor, into); });
            !kept.ok)
            return output_failed(output, std::move(kept));
    if (!may_replace(existing.status, found.directory))
        return refuse(output, refusal::another_users_file_sticky, EPERM);
    // The kernel's protected_regular rule, whatever the system's setting, root included: a file
    // planted in a shared directory would keep its planter's owner and mode.
    if (!owned_here(existing.status, found.directory))
        return refuse(output, refusal::another_users_file_shared, EACCES);
    if (const auto obstacle = rename_obstacle(directory_attributes, attributes_of(existing.descriptor)))
        return refuse(output, *obstacle);
    if (faccessat(existing.descriptor, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0)
        return output_failed(output, system_failure(output.name, "cannot open", errno));
    return open_temporary(std::move(output), found, &existing);
}

opened_output open_target(sim_output output, sim_target& found, const file_identity& input,
                          const standard_streams& streams, const replace_check& check) {
    switch (found.kind) {
        case target_kind::failed:
            return output_failed(output, system_failure(output.name, found.what, found.error));
        case target_kind::open_descriptor:
            return open_descriptor(std::move(output), found.descriptor, input, streams, check);
        case target_kind::proc_file: return open_proc_file(std::move(output), found, input);
        case target_kind::special_file: return open_in_place(std::move(output), found, input);
        case target_kind::directory:
            return output_failed(output, system_failure(output.name, "cannot create", EISDIR));
        case target_kind::new_file: return open_temporary(std::move(output), found, nullptr);
        case target_kind::regular_file: return open_file(std::move(output), found, input, check);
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
        return refusal_failure(output.name, refusal::no_access_rights, errno);
    // A replaced file without an ACL gets none: not what the directory's default ACL gave the
    // temporary file.
    if (output.place.final_owner && output.place.final_acl.empty() &&
        fremovexattr(output.handle, access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return refusal_failure(output.name, refusal::no_access_rights, errno);
    if (output.place.final_mode && fchmod(output.handle, *output.place.final_mode) != 0)
        return refusal_failure(output.name, refusal::no_mode, errno);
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
                              const standard_streams& streams, const replace_check& check) {
    sim_output output;
    output.name = fnameout == "-" ? "(standard output)" : std::string(fnameout);
    if (fnameout == "-") return open_descriptor(std::move(output), STDOUT_FILENO, input, streams, {});
    sim_target found = find_sim_target(output.name);
    opened_output opened = open_target(std::move(output), found, input, streams, check);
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
    // A rename over an existing file makes ext4 write the new file's delayed blocks out inside
    // the rename, for milliseconds; a SIGKILL then aborts the rename and leaves the temporary
    // name. Started here, the write-out runs before the file has any name.
    if (output.place.final_owner) sync_file_range(output.handle, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (output.place.unnamed) return {};  // closed once it is in place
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
    // comes after (close_placed_file).
    std::string linked;
    int error = link_unnamed(output, linked);
    if (error == 0 && linked != output.place.final_name &&
        renameat(output.place.directory, linked.c_str(), output.place.directory,
                 output.place.final_name.c_str()) != 0) {
        error = errno;
        unlinkat(output.place.directory, linked.c_str(), 0);
    }
    return error;
}

int close_placed_file(sim_output& output) {
    if (output.handle < 0) return 0;
    const int closed = close(output.handle);
    output.handle = no_handle;
    return closed == 0 ? 0 : errno;
}

void remove_temporary_file(const sim_output& output) {
    if (!output.place.unnamed) unlinkat(output.place.directory, output.temp_name.c_str(), 0);
}

void close_output_directory(sim_output& output) {
    if (output.place.directory >= 0) close(output.place.directory);
    output.place.directory = no_handle;
}

}  // namespace ihex2sim
