// What the rest of the program knows of the operating system: a handle for an open file, a
// file's identity and the system's words for an error. Each system implements the boundary in
// app/system/linux/ or app/system/windows/; nothing above them names a system call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ihex2sim {

#if defined(_WIN32)
inline constexpr std::string_view serial_port_example = "COM3";  // for messages
inline constexpr bool windows_shells = true;                     // hints are for cmd and PowerShell
using native_handle = void*;
inline const native_handle no_handle = nullptr;
#else
inline constexpr std::string_view serial_port_example = "/dev/ttyUSB0";  // for messages
inline constexpr bool windows_shells = false;
using native_handle = int;
inline constexpr native_handle no_handle = -1;
#endif

// Closes a handle the run opened: 0, or the system's error code of the failed close (the handle
// is gone either way). Each system's own.
int close_native(native_handle handle);

// The one owner of an open handle (a descriptor, or a Windows HANDLE): closed when its owner
// goes, moved and never copied. A handle only lent to the run (a standard stream that is the
// caller's) is held the same way but never closed.
class owned_handle {
public:
    owned_handle() = default;
    static owned_handle adopt(native_handle handle) { return owned_handle(handle, true); }
    static owned_handle lent(native_handle handle) { return owned_handle(handle, false); }
    owned_handle(owned_handle&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
        other.handle_ = no_handle;
    }
    owned_handle& operator=(owned_handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            owned_ = other.owned_;
            other.handle_ = no_handle;
        }
        return *this;
    }
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    ~owned_handle() { close(); }

    native_handle get() const { return handle_; }
    bool is_open() const { return handle_ != no_handle; }
    // Closes it now: 0, or the error of a failed close (0 for a lent handle, which stays open).
    int close() {
        const native_handle handle = handle_;
        handle_ = no_handle;
        return handle != no_handle && owned_ ? close_native(handle) : 0;
    }

private:
    owned_handle(native_handle handle, bool owned) : handle_(handle), owned_(owned) {}
    native_handle handle_ = no_handle;
    bool owned_ = false;
};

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
