#include "app/system/linux/output_path_linux.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/system/linux/replace_rules.hpp"

namespace ihex2sim {
namespace {

constexpr int max_link_hops = 40;  // as many as the kernel follows in one path

// The components of a path, last first, so that the walk pops them in order. A path that ends
// in '/' must end in a directory: "." stands for that.
void push_components(std::vector<std::string>& pending, std::string_view path) {
    if (!path.empty() && path.back() == '/') pending.emplace_back(".");
    while (!path.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (!last.empty()) pending.emplace_back(last);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
}

output_target failed_target(std::string what, int error) {
    output_target failed;
    failed.what = std::move(what);
    failed.error = error;
    return failed;
}

using walk_position = output_folder;

// procfs by what it is, not by where it is mounted: a chroot's empty /proc is none.
bool on_proc(int directory) {
    struct statfs found {};
    return fstatfs(directory, &found) == 0 && found.f_type == PROC_SUPER_MAGIC;
}

// The walk's step into a directory, or back to the root for an absolute link.
void step_into(walk_position& at, owned_handle next, std::string_view name) {
    at.directory = std::move(next);
    if (name == "/") {
        at.walked.assign(1, '/');
    } else {
        if (!at.walked.empty() && at.walked.back() != '/') at.walked += '/';
        at.walked += name;
    }
    at.fd_directory = name == "fd" && on_proc(at.directory.get());
}

// A directory on the way that is not there: the message names it.
output_target missing_directory(const walk_position& at, const std::string& name) {
    std::string missing = at.walked;
    if (!missing.empty() && missing.back() != '/') missing += '/';
    return failed_target("cannot create: no directory " + shown_name(missing + name), ENOENT);
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A link in an fd directory that stands for one of this process's descriptors, by number and
// by the file it is open on: -1 if not.
int own_descriptor(const std::string& name, const struct stat& file) {
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int descriptor = std::stoi(name);
    struct stat own {};
    return fstat(descriptor, &own) == 0 && same_inode(own, file) ? descriptor : -1;
}

// Whether this process opened the descriptor itself: the run opens each one close-on-exec,
// and a descriptor the caller handed on survived an exec, so it cannot be.
bool opened_by_the_run(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// A final link in procfs: an open file of this process or of another, opened by the kernel.
output_target proc_link_target(owned_handle handle, const walk_position& at, const std::string& name,
                               const struct stat& file) {
    output_target found;
    found.status = file;
    const int own = at.fd_directory ? own_descriptor(name, file) : -1;
    if (own >= 0) {
        if (opened_by_the_run(own)) return failed_target("cannot write", EBADF);
        found.kind = target_kind::open_descriptor;
        found.descriptor = owned_handle::lent(own);
    } else {
        found.kind = target_kind::proc_file;
        found.descriptor = std::move(handle);
        found.in_fd_directory = at.fd_directory;
    }
    return found;
}

output_target file_target(walk_position& at, std::string name, const struct stat& status) {
    output_target found;
    found.kind = S_ISREG(status.st_mode) ? target_kind::regular_file : target_kind::special_file;
    found.directory = std::move(at.directory);
    found.name = std::move(name);
    found.status = status;
    return found;
}

output_target directory_target() {
    output_target found;
    found.kind = target_kind::directory;
    return found;
}

// A path that ends at the directory the walk stands in ("out/.", "/"): that directory, held.
output_target walked_directory(walk_position& at) {
    output_target found = directory_target();
    found.directory = std::move(at.directory);
    found.name = std::move(at.walked);
    found.in_fd_directory = at.fd_directory;
    return found;
}

output_target walk_from(walk_position at, const std::string& path) {
    std::vector<std::string> pending;
    push_components(pending, path);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        const bool last = pending.empty();
        struct stat status {};
        if (fstatat(at.directory.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return failed_target("cannot open", errno);
            // "out.sim/": a new name that must be a directory, as the kernel says.
            if (pending.size() == 1 && pending.back() == ".") return failed_target("cannot create", EISDIR);
            if (!last) return missing_directory(at, name);
            // /dev/fd/N of a descriptor that is not open: nothing to create there.
            if (at.fd_directory) return failed_target("cannot write", EBADF);
            // procfs makes no files: the kernel's own answer to a create there.
            if (on_proc(at.directory.get())) return failed_target("cannot create", ENOENT);
            output_target found;
            found.kind = target_kind::new_file;
            found.directory = std::move(at.directory);
            found.name = name;
            return found;
        }
        if (S_ISDIR(status.st_mode)) {
            if (last) return name == "." ? walked_directory(at) : directory_target();
            step_into(at,
                      owned_handle::adopt(openat(at.directory.get(), name.c_str(),
                                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                      name);
            if (!at.directory.is_open()) return failed_target("cannot open", errno);
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            if (!last) return failed_target("cannot open", ENOTDIR);
            return file_target(at, name, status);
        }
        if (++links > max_link_hops) return failed_target("cannot open", ELOOP);
        if (on_proc(at.directory.get())) {
            // The walk's own handle on this very directory is no descriptor of the caller's.
            if (last && name == std::to_string(at.directory.get()))
                return failed_target("cannot write", EBADF);
            // Its text may be no path at all ("pipe:[123]"): the kernel opens it instead.
            owned_handle handle =
                owned_handle::adopt(openat(at.directory.get(), name.c_str(), O_PATH | O_CLOEXEC));
            if (!handle.is_open() || fstat(handle.get(), &status) != 0)
                return failed_target("cannot open", errno);
            if (S_ISDIR(status.st_mode)) {
                if (last) return directory_target();
                step_into(at, std::move(handle), name);
                continue;
            }
            if (!last) return failed_target("cannot open", ENOTDIR);
            return proc_link_target(std::move(handle), at, name, status);
        }
        if (!owned_here(status, at.directory.get()))
            return failed_target("will not follow another user's symbolic link in a shared directory",
                                 EACCES);
        std::array<char, PATH_MAX> text{};
        const ssize_t size = readlinkat(at.directory.get(), name.c_str(), text.data(), text.size());
        if (size < 0) return failed_target("cannot open", errno);
        if (size == 0) return failed_target("cannot open", ENOENT);
        if (static_cast<std::size_t>(size) == text.size()) return failed_target("cannot open", ENAMETOOLONG);
        const std::string_view link(text.data(), static_cast<std::size_t>(size));
        if (link.front() == '/')
            step_into(at, owned_handle::adopt(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/");
        if (!at.directory.is_open()) return failed_target("cannot open", errno);
        push_components(pending, link);
    }
    return walked_directory(at);  // the path ended at a directory: "/", "out/.."
}

}  // namespace

output_target find_output_target(const std::string& path) {
    walk_position at;
    const bool absolute = !path.empty() && path.front() == '/';
    step_into(at, owned_handle::adopt(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC)),
              absolute ? "/" : "");
    if (!at.directory.is_open()) return failed_target("cannot open", errno);
    return walk_from(std::move(at), path);
}

output_target find_output_target_in(const output_folder& folder, const std::string& name) {
    return walk_from({owned_handle::lent(folder.directory.get()), folder.walked, folder.fd_directory}, name);
}

std::optional<output_folder> find_output_folder(std::string_view path) {
    output_target found = find_output_target(std::string(path) + ".");
    if (found.kind != target_kind::directory || !found.directory.is_open()) return std::nullopt;
    return output_folder{std::move(found.directory), std::move(found.name), found.in_fd_directory};
}

}  // namespace ihex2sim
