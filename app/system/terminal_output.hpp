// A terminal device as the output: a serial port, a pseudo-terminal. Its output processing
// (OPOST: a line feed sent as CR LF, and the like) would change the bytes on their way to a
// board's loader, so while an owner lives it is off for the run's writes, and the settings as
// they were come back when the owner ends, after the bytes written have drained; a signal that
// ends the run puts them back through the interrupt clean-up. The terminal the user works at
// (the controlling terminal, or the one standard error shows) is refused for binary data, else left alone. On
// Windows a COM port translates nothing, and a console is the user's terminal.
#pragma once

#include <string_view>

#include "app/diagnostics.hpp"
#include "app/system/platform.hpp"

namespace ihex2sim {

class terminal_settings {
public:
    terminal_settings() = default;
    ~terminal_settings() { give_back(); }
    terminal_settings(const terminal_settings&) = delete;
    terminal_settings& operator=(const terminal_settings&) = delete;

    // Nothing for a handle that is no terminal; the user's own refused with `on_users_terminal`
    // after the name, or left alone where that is empty; else its output processing off, or why
    // that cannot be, with the stty command that would make the device safe: then nothing may be
    // written to it. name: the output's, for the message.
    run_result take(native_handle handle, std::string_view name, std::string_view on_users_terminal);

    // The settings as they were, once the bytes written have left: 0, or the system's error.
    int give_back();

private:
    native_handle handle_ = no_handle;  // a terminal whose settings were changed
};

// Whether standard output is the terminal the user works at, where binary data would leave the
// screen in a bad state: the controlling terminal, or the device of standard error (on Windows,
// a console).
bool standard_output_is_users_terminal();

// Puts a changed terminal's settings back at once: for a signal handler and an end for lack of
// memory. Safe to call from anywhere.
void restore_terminal_now();

}  // namespace ihex2sim
