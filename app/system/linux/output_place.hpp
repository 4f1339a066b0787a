// Where a SIM file written through a temporary file takes its place on Linux, and what the
// temporary file gets just before, so that no one else can open it before: the replaced file's
// owner and group, its access ACL (as the system stores it) and mode, or a new file's mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/system/platform.hpp"

namespace ihex2sim {

// A directory that several outputs stand in (the files of --split), walked to once and held
// once for all of them: where the path walk stands, and the path walked, for messages.
struct output_folder {
    owned_handle directory;  // opened O_PATH
    std::string walked;
    bool fd_directory = false;  // a process's fd directory in procfs
};

// How a file of a set put in place together (--split) took its place, so that it can be taken
// back while a later one fails.
enum class placement {
    none,       // not in place, or put there for good (a file system without the renames needed)
    free_name,  // at a name that was free: taken back by removing it
    exchanged,  // exchanged with the file at its name, which stands at `displaced` meanwhile
};

struct output_place {
    owned_handle directory;  // the directory the SIM file stands in, opened O_PATH
    std::string final_name;  // the SIM file's name in it
    // The temporary file has no name yet (O_TMPFILE), and gets one only just before it takes
    // the SIM file's place, so that a killed run leaves nothing behind; the output's temp_name
    // is then not empty, but names nothing.
    bool unnamed = false;
    std::optional<std::uint32_t> final_mode;  // none: the mode the temporary file was made with
    bool final_owner = false;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::string final_acl;
    placement placed = placement::none;
    std::string displaced;  // exchanged: the name of the file that stood at final_name
};

}  // namespace ihex2sim
