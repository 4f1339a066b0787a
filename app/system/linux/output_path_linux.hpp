// Where a write to a SIM path lands, found the way the kernel's open finds it, but step by
// step, so that the run can put a temporary file beside the target and rename it over: each
// component from an open directory handle (no length limit beyond the kernel's own), 40
// symbolic links at most in all, and another user's link in a sticky shared directory (/tmp)
// not followed whatever the system's setting. The links in procfs (known by its file system,
// wherever it is mounted) that /dev/stdout and /dev/fd/N lead to stand for open files, not for
// paths, and are taken as such; a descriptor the run opened itself is none of the caller's.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/system/linux/output_place.hpp"
#include "app/system/platform.hpp"

namespace ihex2sim {

enum class target_kind {
    failed,
    new_file,         // directory + name: no file there yet
    regular_file,     // directory + name, status
    directory,        // the path names a directory
    special_file,     // directory + name: a device, FIFO or socket, written in place
    open_descriptor,  // descriptor: this process's open descriptor that the path names
    proc_file,        // descriptor: a handle (O_PATH) on another process's open file, or on the
                      // file a link of procfs outside an fd directory stands for (exe, cwd)
};

// Move-only: what it holds open closes with it.
struct output_target {
    target_kind kind = target_kind::failed;
    owned_handle directory;  // the directory holding the file, opened O_PATH
    std::string name;        // the file's name in that directory
    struct stat status {};
    owned_handle descriptor;       // open_descriptor: the caller's, lent; proc_file: an O_PATH handle
    bool in_fd_directory = false;  // proc_file: found in a process's fd directory
    std::string what;              // failed: what could not be done, and error why
    int error = 0;
};

output_target find_output_target(const std::string& path);

// The same walk for a name in a folder walked to before: from its held directory.
output_target find_output_target_in(const output_folder& folder, const std::string& name);

// The directory that path ("": the working directory, else ending in '/') names, walked to and
// held; nothing where the walk fails (each output's own walk then says why).
std::optional<output_folder> find_output_folder(std::string_view path);

}  // namespace ihex2sim
