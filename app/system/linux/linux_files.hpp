// Pieces that the POSIX side of the platform boundary shares between its files.
#pragma once

#include <sys/stat.h>

#include <string>

#include "app/system/platform.hpp"

namespace ihex2sim {

// The name under which the kernel reopens an open descriptor (and reaches into a directory
// handle) for the calls that take no descriptor.
inline std::string descriptor_path(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// A file the interrupt clean-up removes: `name` inside the open directory `directory`, one of
// up to temporary_files_recorded at once. Call with interrupts held. The name is copied; it must
// be shorter than NAME_MAX.
inline constexpr std::size_t temporary_files_recorded = 260;
void remember_temporary(int directory, const char* name);
// The same file no longer to be removed: put in place, or removed already.
void forget_temporary(int directory, const char* name);

// The interrupt clean-up's handlers set, once, for what a signal must undo though no temporary
// file exists: a terminal's settings (restore_terminal_now). Call with interrupts held.
void catch_ending_signals();

inline file_identity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            S_ISREG(status.st_mode), S_ISFIFO(status.st_mode)};
}

}  // namespace ihex2sim
