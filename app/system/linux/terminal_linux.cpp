#include "app/system/terminal_output.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/linux/linux_files.hpp"

namespace ihex2sim {
namespace {

// What a signal handler needs to put the settings back: static data only.
struct changed_terminal {
    volatile sig_atomic_t fd = -1;  // -1: none changed
    termios saved{};
};

changed_terminal changed;

// The terminal fd is the caller's controlling terminal, or standard error's device.
bool is_users_terminal(int fd) {
    if (tcgetsid(fd) != -1) return true;
    struct stat output {};
    struct stat error {};
    return isatty(STDERR_FILENO) == 1 && fstat(fd, &output) == 0 && fstat(STDERR_FILENO, &error) == 0 &&
           output.st_rdev == error.st_rdev;
}

// "stty -F /dev/ttyUSB0 -opost": the command that makes the device safe, by its name.
std::string stty_command(int fd, std::string_view name, std::string_view setting) {
    const char* device = ttyname(fd);
    const std::string path = device != nullptr ? std::string(device) : std::string(name);
    return "stty -F " + shell_word(path, shell::posix) + " " + std::string(setting);
}

// Whether a failed terminal query says the device is no terminal: ENOTTY, or EINVAL, which
// some drivers give for a device that is none. Any other error leaves it unknown.
bool is_no_terminal_error(int error) { return error == ENOTTY || error == EINVAL; }

bool is_character_device(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode);
}

run_result unreadable_settings(int fd, std::string_view name, int error) {
    return failure(shown_name(name) + ": cannot read the terminal's settings: " + error_text(error) +
                   "; make it pass bytes as they are first: " + stty_command(fd, name, "raw -echo cs8"));
}

}  // namespace

run_result terminal_settings::take(native_handle handle, std::string_view name,
                                   std::string_view on_users_terminal) {
    if (isatty(handle) != 1) {
        const int error = errno;
        if (is_no_terminal_error(error) || !is_character_device(handle)) return {};
        // It may be a terminal whose output processing would change the bytes: refuse.
        return unreadable_settings(handle, name, error);
    }
    if (is_users_terminal(handle))
        return on_users_terminal.empty() ? run_result{}
                                         : failure(shown_name(name) + ": " + std::string(on_users_terminal));
    termios now{};
    if (tcgetattr(handle, &now) != 0) return unreadable_settings(handle, name, errno);
    if ((now.c_cflag & CSIZE) != CS8)
        return failure(shown_name(name) +
                       ": the terminal sends characters of fewer than 8 bits, which would cut "
                       "the SIM bytes; set 8 data bits first: " +
                       stty_command(handle, name, "cs8"));
    if ((now.c_oflag & OPOST) == 0) return {};  // it passes the bytes as they are already
    termios raw = now;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    {
        const interrupts_held held;
        changed.saved = now;
        changed.fd = handle;
        catch_ending_signals();
    }
    handle_ = handle;
    termios set{};
    if (tcsetattr(handle, TCSANOW, &raw) != 0 || tcgetattr(handle, &set) != 0 || (set.c_oflag & OPOST) != 0) {
        const int error = errno;
        give_back();
        return failure(
            shown_name(name) +
            ": cannot turn off the terminal's output processing, which would change the SIM bytes (a "
            "line feed sent as CR LF): " +
            error_text(error) + "; turn it off first: " + stty_command(handle, name, "-opost"));
    }
    return {};
}

int terminal_settings::give_back() {
    if (handle_ == no_handle) return 0;
    // TCSADRAIN: the bytes written leave as they were written before the settings change.
    const int error = tcsetattr(handle_, TCSADRAIN, &changed.saved) == 0 ? 0 : errno;
    {
        const interrupts_held held;
        changed.fd = -1;
    }
    handle_ = no_handle;
    return error;
}

bool standard_output_is_users_terminal() {
    return isatty(STDOUT_FILENO) == 1 && is_users_terminal(STDOUT_FILENO);
}

// At once, not after the bytes drain: a signal must end the run even when flow control holds
// the output.
void restore_terminal_now() {
    if (changed.fd >= 0) tcsetattr(changed.fd, TCSANOW, &changed.saved);
    changed.fd = -1;
}

}  // namespace ihex2sim
