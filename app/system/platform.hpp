// What the rest of the program knows of the operating system: a handle for an open file, a
// file's identity and the system's words for an error. Each system implements the boundary in
// app/system/linux/ or app/system/windows/; nothing above them names a system call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ihex2sim {

#if defined(_WIN32)
using native_handle = void*;
inline const native_handle no_handle = nullptr;
#else
using native_handle = int;
inline constexpr native_handle no_handle = -1;
#endif

// Which file an open handle or a name stands for, and whether it is one whose contents a write
// replaces (a regular file) or a pipe, rather than a device or terminal.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;  // inode number, or the file index on Windows
    bool regular = false;
    bool pipe = false;         // a FIFO: a run that held it open for writing would never see its end
    bool device_known = true;  // false: the system told the index but not the volume (Wine's
                               // inherited standard handles)
};

// Where the volume is not known, the same index counts as the same file: refusing a rare other
// file is better than writing over the input.
inline bool same_file(const file_identity& a, const file_identity& b) {
    return a.index == b.index && (a.device == b.device || !a.device_known || !b.device_known);
}

// The system's text for an error code (errno here, GetLastError on Windows), its first letter
// in lower case to match the program's own messages.
std::string error_text(int error);

// The error code, for error_text, of the C library's stream call that has just failed: errno,
// or on Windows the system's error that the C library kept beside it.
int last_stream_error();

// Writes text (diagnostic lines, in UTF-8) to standard error: its bytes, or to a Windows
// console in UTF-16, which shows every character whatever the console's code page.
void write_standard_error(std::string_view text);

// The error code of a standard stream that the caller left closed: EBADF, or on Windows
// ERROR_INVALID_HANDLE.
int closed_handle_error();

}  // namespace ihex2sim
