/*
 * Hands errors on as plain errno numbers and turns such a number into message text.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "app/system/platform.hpp"

namespace ihex2sim {

std::string error_text(int error) {
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// Call straight after the failure: a later library call may change errno.
int last_stream_error() { return errno; }

void write_standard_error(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

int closed_handle_error() { return EBADF; }

// Not retried on EINTR, since Linux has freed the descriptor by then.
int close_native(native_handle handle) { return close(handle) == 0 ? 0 : errno; }

}  // namespace ihex2sim
