// The SIM output on Linux: what the path walk found, and what is done with it (written in
// place, refused, or replaced through a temporary file), and the steps of writing and putting
// it in place. The rules it follows are in replace_rules, the rights a file keeps in
// file_rights, the temporary file in temporary_file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/system/linux/file_rights.hpp"
#include "app/system/linux/linux_files.hpp"
#include "app/system/linux/output_path_linux.hpp"
#include "app/system/linux/replace_rules.hpp"
#include "app/system/linux/temporary_file.hpp"
#include "app/system/replaced_output.hpp"
#include "app/system/replaced_output_steps.hpp"

namespace ihex2sim {
namespace {

bool is_input(const struct stat& status, const file_identity& input) {
    return overwrites_input(identity_of(status), input);
}

opened_output checked_in_place(output_file& output, const file_identity& input) {
    struct stat status {};
    if (fstat(output.handle.get(), &status) == 0 && is_input(status, input)) return refuse_input(output);
    return output_opened(output);
}

opened_output refuse(output_file& output, refusal why, int error = 0) {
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
run_result check_start_through(const output_file& output, const replace_check& check) {
    if (check.kept == kept_format::none) return {};
    const owned_handle own = owned_handle::adopt(
        open(descriptor_path(output.handle.get()).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!own.is_open()) return {};
    return check_existing_start(output.name, check,
                                [&](std::span<char> into) { return read_some(own.get(), into); });
}

// An open descriptor is written where it stands, appending where it was opened for appending.
opened_output open_descriptor(output_file output, int descriptor, const file_identity& input,
                              const standard_streams& streams, const replace_check& check) {
    if (streams.closed(descriptor))
        return output_failed(output, system_failure(output.name, "cannot write", EBADF));
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return refuse(output, refusal::read_only_descriptor);
    // Standard output is the run's to close, which reports a write that fails that late; any
    // other descriptor is written through a copy, and stays open.
    output.handle = owned_handle::adopt(
        descriptor == STDOUT_FILENO ? descriptor : fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!output.handle.is_open())
        return output_failed(output, system_failure(output.name, "cannot write", errno));
    struct stat status {};
    if (fstat(output.handle.get(), &status) != 0) return output_opened(output);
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
opened_output open_in_place(output_file output, output_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    // The kernel's protected_fifos rule, whatever the system's setting: another user's FIFO in
    // a shared directory would feed that user's reader.
    if (S_ISFIFO(found.status.st_mode) && !owned_here(found.status, found.directory.get()))
        return refuse(output, refusal::another_users_fifo, EACCES);
    output.handle = owned_handle::adopt(
        openat(found.directory.get(), found.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!output.handle.is_open())
        return output_failed(output, system_failure(output.name, "cannot open", errno));
    struct stat opened {};
    if (fstat(output.handle.get(), &opened) != 0 || !same_inode(opened, found.status) ||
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
opened_output open_proc_file(output_file output, const output_target& found, const file_identity& input) {
    if (is_input(found.status, input)) return refuse_input(output);
    if (S_ISREG(found.status.st_mode)) {
        if (is_own_program(found.status)) return refuse(output, refusal::own_program);
        return refuse(output,
                      found.in_fd_directory ? refusal::another_process_file : refusal::file_through_proc);
    }
    output.handle = owned_handle::adopt(
        open(descriptor_path(found.descriptor.get()).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!output.handle.is_open())
        return output_failed(output, system_failure(output.name, "cannot open", errno));
    return checked_in_place(output, input);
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
    owned_handle descriptor;
    bool readable = false;
    struct stat status {};
};

// The access ACL of the replaced file, through the descriptor it was opened by.
attribute_bytes access_acl_of(const existing_file& existing) {
    return existing.readable ? attribute_of(existing.descriptor.get(), access_acl)
                             : attribute_through_proc(existing.descriptor.get(), access_acl);
}

// What the replaced file has, for the new one to get at the commit: its owner and group (where
// the user may set them), its access ACL and its mode (0000 too).
int keep_attributes(output_file& output, const existing_file& existing) {
    attribute_bytes acl = access_acl_of(existing);
    if (acl.error != 0) return acl.error;
    output.place.final_acl = std::move(acl.bytes);
    output.place.final_owner = true;
    output.place.owner = existing.status.st_uid;
    output.place.group = existing.status.st_gid;
    output.place.final_mode = existing.status.st_mode & 07777;
    return 0;
}

// What a named temporary file, made 0600 so that no one else may open it, is to get as a new
// file.
int plan_new_file_rights(output_file& output) {
    new_file_rights planned = new_file_rights_in(output.place.directory.get());
    if (planned.error != 0) return planned.error;
    output.place.final_mode = planned.rights.mode;
    output.place.final_acl = std::move(planned.rights.acl);
    return 0;
}

opened_output open_temporary(output_file output, output_target& found, const existing_file* existing) {
    output.place.directory = std::move(found.directory);
    output.place.final_name = found.name;
    const bool replacing = existing != nullptr;
    if (!replacing)  // a replaced file's obstacles are looked for before it is opened
        if (const auto obstacle = rename_obstacle(attributes_of(output.place.directory.get()), std::nullopt))
            return refuse(output, *obstacle);
    if (replacing)
        if (const int error = keep_attributes(output, *existing); error != 0)
            return refuse(output, refusal::no_access_rights, error);
    int error = create_unnamed_temporary(output);
    if (error == EOPNOTSUPP) {
        // A named one leaves its name by a rename, which an append-only directory refuses (and
        // it could not be removed there either).
        if (!replacing && (attributes_of(output.place.directory.get()) & STATX_ATTR_APPEND) != 0)
            return refuse(output, refusal::directory_append_only_create);
        error = replacing ? 0 : plan_new_file_rights(output);
        if (error == 0) error = create_named_temporary(output);
    }
    if (error != 0)
        return output_failed(output, refusal_failure(output.name, refusal::no_temporary_file, error,
                                                     directory_name(output.place.directory.get())));
    return output_opened(output);
}

// Opens the file at the walk's directory and name without following a link swapped in since:
// for reading where it may be read, else O_PATH (which asks nothing of its mode).
int open_existing(const output_target& found, existing_file& existing) {
    existing.descriptor =
        owned_handle::adopt(openat(found.directory.get(), found.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    existing.readable = existing.descriptor.is_open();
    if (!existing.readable && errno == EACCES)
        existing.descriptor = owned_handle::adopt(
            openat(found.directory.get(), found.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!existing.descriptor.is_open()) return errno;
    return fstat(existing.descriptor.get(), &existing.status) == 0 ? 0 : errno;
}

// The file to replace: whatever regular file stands at the name the walk found when it is
// opened (another run may have put its own there since, which is no fault), opened once, for
// reading only, so that no watcher sees a write, no lease is broken and a program being run
// from it is no obstacle, as for a rename. Every check is made on that descriptor: its start,
// the rules of a sticky directory, what the kernel would not rename over, and the kernel's own
// access check for writing (effective ids, ACLs), so that a file the user may not write stays
// as it is, as opening it for writing would keep it.
opened_output open_file(output_file output, output_target& found, const file_identity& input,
                        const replace_check& check) {
    const std::uint64_t directory_attributes = attributes_of(found.directory.get());
    existing_file existing;
    if (const int error = open_existing(found, existing); error != 0)
        return output_failed(output, system_failure(output.name, "cannot open", error));
    if (!S_ISREG(existing.status.st_mode)) return refuse(output, refusal::changed);
    if (is_input(existing.status, input)) return refuse_input(output);
    if (existing.readable)
        if (run_result kept = check_existing_start(
                output.name, check,
                [&](std::span<char> into) { return read_some(existing.descriptor.get(), into); });
            !kept.ok)
            return output_failed(output, std::move(kept));
    if (!may_replace(existing.status, found.directory.get()))
        return refuse(output, refusal::another_users_file_sticky, EPERM);
    // The kernel's protected_regular rule, whatever the system's setting, root included: a file
    // planted in a shared directory would keep its planter's owner and mode.
    if (!owned_here(existing.status, found.directory.get()))
        return refuse(output, refusal::another_users_file_shared, EACCES);
    if (const auto obstacle = rename_obstacle(directory_attributes, attributes_of(existing.descriptor.get())))
        return refuse(output, *obstacle);
    if (faccessat(existing.descriptor.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0)
        return output_failed(output, system_failure(output.name, "cannot open", errno));
    return open_temporary(std::move(output), found, &existing);
}

opened_output open_target(output_file output, output_target& found, const file_identity& input,
                          const standard_streams& streams, const replace_check& check) {
    switch (found.kind) {
        case target_kind::failed:
            return output_failed(output, system_failure(output.name, found.what, found.error));
        case target_kind::open_descriptor:
            return open_descriptor(std::move(output), found.descriptor.get(), input, streams, check);
        case target_kind::proc_file: return open_proc_file(std::move(output), found, input);
        case target_kind::special_file: return open_in_place(std::move(output), found, input);
        case target_kind::directory:
            return output_failed(output, system_failure(output.name, "cannot create", EISDIR));
        case target_kind::new_file: return open_temporary(std::move(output), found, nullptr);
        case target_kind::regular_file: return open_file(std::move(output), found, input, check);
    }
    return output_failed(output, system_failure(output.name, "cannot open", EINVAL));
}

}  // namespace

opened_output open_output(std::string_view fnameout, const file_identity& input,
                          const standard_streams& streams, const replace_check& check,
                          const output_folder* folder) {
    output_file output;
    output.name = fnameout == "-" ? "(standard output)" : std::string(fnameout);
    if (fnameout == "-") return open_descriptor(std::move(output), STDOUT_FILENO, input, streams, {});
    output_target found = folder != nullptr
                              ? find_output_target_in(*folder, output.name.substr(output.name.rfind('/') + 1))
                              : find_output_target(output.name);
    return open_target(std::move(output), found, input, streams, check);
}

bool is_existing_directory(std::string_view name) {
    struct stat status {};
    return stat(std::string(name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int directory_error() { return EISDIR; }

std::string_view special_file_kind(std::string_view name) {
    struct stat status {};
    if (stat(std::string(name).c_str(), &status) != 0) return {};
    if (S_ISFIFO(status.st_mode)) return "a FIFO";
    if (S_ISCHR(status.st_mode)) return "a character device";
    if (S_ISBLK(status.st_mode)) return "a block device";
    if (S_ISSOCK(status.st_mode)) return "a socket";
    return {};
}

namespace {

// The descriptors open now, those inherited included, as /proc lists them (less the one that
// reads the list); 0 where it cannot be read: then the caller's own count stands alone.
std::uint64_t descriptors_open() {
    const std::unique_ptr<DIR, int (*)(DIR*)> list(opendir("/proc/self/fd"), closedir);
    if (!list) return 0;
    std::uint64_t open = 0;
    while (const dirent* entry = readdir(list.get()))
        if (entry->d_name[0] != '.') ++open;
    return open - 1;  // the list's own
}

}  // namespace

descriptor_room make_room_for_descriptors(std::uint64_t more) {
    const std::uint64_t needed = descriptors_open() + more;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {needed, needed, needed};
    const descriptor_room in_force{needed, limit.rlim_cur, limit.rlim_max};
    if (limit.rlim_cur >= needed) return in_force;
    limit.rlim_cur = std::min(limit.rlim_max, static_cast<rlim_t>(needed));
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return in_force;
    return {needed, limit.rlim_cur, limit.rlim_max};
}

std::optional<output_folder> shared_output_folder(std::string_view fnameout) {
    const std::size_t slash = fnameout.rfind('/');
    return find_output_folder(slash == std::string_view::npos ? "" : fnameout.substr(0, slash + 1));
}

run_result write_output(output_file& output, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(output.handle.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return system_failure(output.name, "cannot write", written < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

run_result close_written_file(output_file& output) {
    if (output.truncate_at_end) {
        const off_t end = lseek(output.handle.get(), 0, SEEK_CUR);
        if (end < 0 || ftruncate(output.handle.get(), end) != 0)
            return system_failure(output.name, "cannot write", errno);
    }
    if (!output.temp_name.empty())
        if (run_result given = give_final_attributes(output); !given.ok) return given;
    // A rename over an existing file makes ext4 write the new file's delayed blocks out inside
    // the rename, for milliseconds; a SIGKILL then aborts the rename and leaves the temporary
    // name. Started here, the write-out runs before the file has any name.
    if (output.place.final_owner) sync_file_range(output.handle.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (output.place.unnamed) return {};  // closed once it is in place
    // A write can fail as late as the close (a full disk over NFS, say).
    const int closed = output.handle.close();
    return closed == 0 ? run_result{} : system_failure(output.name, "cannot write", closed);
}

void close_output_file(output_file& output) { output.handle.close(); }

int put_temporary_in_place(output_file& output) {
    if (!output.place.unnamed) {
        const int renamed = renameat(output.place.directory.get(), output.temp_name.c_str(),
                                     output.place.directory.get(), output.place.final_name.c_str());
        return renamed == 0 ? 0 : errno;
    }
    // The name's life is as short as can be: the rename follows the link at once, and the close
    // comes after (close_placed_file).
    std::string linked;
    int error = link_unnamed(output, linked);
    if (error == 0 && linked != output.place.final_name &&
        renameat(output.place.directory.get(), linked.c_str(), output.place.directory.get(),
                 output.place.final_name.c_str()) != 0) {
        error = errno;
        unlinkat(output.place.directory.get(), linked.c_str(), 0);
    }
    return error;
}

namespace {

// renameat2 of one name to another in the SIM file's directory: 0, or the error.
int rename_in_directory(const output_file& output, const std::string& from, const std::string& to,
                        unsigned flags) {
    const int directory = output.place.directory.get();
    return renameat2(directory, from.c_str(), directory, to.c_str(), flags) == 0 ? 0 : errno;
}

// The file at `from` into the SIM file's place: exchanged with the file there, or moved to the
// name where it is free (another run may take it or free it meanwhile: tried again); where the
// file system has neither rename, renamed over it for good.
int take_place(output_file& output, const std::string& from) {
    const std::string& to = output.place.final_name;
    int error = EEXIST;
    for (int attempt = 0; attempt < 3 && (error == EEXIST || error == ENOENT); ++attempt) {
        error = rename_in_directory(output, from, to, RENAME_EXCHANGE);
        if (error == 0) {
            output.place.placed = placement::exchanged;
            output.place.displaced = from;
            return 0;
        }
        if (error == ENOENT) {
            error = rename_in_directory(output, from, to, RENAME_NOREPLACE);
            if (error == 0) output.place.placed = placement::free_name;
        }
    }
    if (error == EINVAL || error == ENOSYS) {
        const int directory = output.place.directory.get();
        error = renameat(directory, from.c_str(), directory, to.c_str()) == 0 ? 0 : errno;
    }
    return error;
}

}  // namespace

int put_temporary_in_place_reversibly(output_file& output) {
    if (!output.place.unnamed) return take_place(output, output.temp_name);
    std::string linked;
    int error = link_unnamed(output, linked);
    if (error == 0 && linked == output.place.final_name) {
        output.place.placed = placement::free_name;  // linked where the name was free
        return 0;
    }
    if (error == 0) error = take_place(output, linked);
    if (error != 0) unlinkat(output.place.directory.get(), linked.c_str(), 0);
    return error;
}

void take_back_placement(output_file& output) {
    const int directory = output.place.directory.get();
    const std::string& name = output.place.final_name;
    if (output.place.placed == placement::free_name) unlinkat(directory, name.c_str(), 0);
    if (output.place.placed == placement::exchanged &&
        rename_in_directory(output, output.place.displaced, name, RENAME_EXCHANGE) == 0)
        unlinkat(directory, output.place.displaced.c_str(), 0);
    output.place.placed = placement::none;
}

void end_placement(output_file& output) {
    if (output.place.placed == placement::exchanged)
        unlinkat(output.place.directory.get(), output.place.displaced.c_str(), 0);
    output.place.placed = placement::none;
}

int close_placed_file(output_file& output) { return output.handle.close(); }

void forget_temporary_file(const output_file& output) {
    forget_temporary(output.place.directory.get(), output.temp_name.c_str());
}

void remove_temporary_file(const output_file& output) {
    if (!output.place.unnamed) unlinkat(output.place.directory.get(), output.temp_name.c_str(), 0);
}

}  // namespace ihex2sim
