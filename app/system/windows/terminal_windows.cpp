#include <windows.h>

#include "app/system/terminal_output.hpp"

namespace ihex2sim {

// A COM port passes the bytes written as they are: there is nothing to change or give back. A
// console (CON) is the user's terminal.
run_result terminal_settings::take(native_handle handle, std::string_view name,
                                   std::string_view on_users_terminal) {
    DWORD mode = 0;
    if (on_users_terminal.empty() || GetConsoleMode(handle, &mode) == 0) return {};
    return failure(shown_name(name) + ": " + std::string(on_users_terminal));
}

int terminal_settings::give_back() { return 0; }

// A console takes a console mode; a file, a pipe, NUL or a COM port does not.
bool standard_output_is_users_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void restore_terminal_now() {}

}  // namespace ihex2sim
