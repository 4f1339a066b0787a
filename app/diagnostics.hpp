// The outcome of a run and the words of its one diagnostic line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ihex2sim {

struct run_result {
    bool ok = true;
    std::string message;  // on failure: "FILE: reason" or "FILE:LINE: reason"
};

inline run_result failure(std::string message) { return {false, std::move(message)}; }

// A name as it may stand in a one-line message: control characters (a newline, an escape
// sequence, a C1 control, a line separator, a bidirectional override) and bytes that are not
// UTF-8 shown as \n, \t or \xNN, so that no name can split the line, reorder it or drive a
// terminal. Backslashes stand as they are: they are Windows' separators.
std::string shown_name(std::string_view name);

// The shells a suggested command is written for.
enum class shell : std::uint8_t { posix, cmd, powershell };

// A name as one word that the shell reads literally, for a command a hint suggests (after
// shown_name, so that the message stays one line). A name of safe characters only stands as
// it is; else POSIX single quotes ('\'' for a quote), or bash's $'...' with \n, \t, \xHH where
// the name holds control characters or bytes that are not UTF-8; PowerShell single quotes (a
// quote doubled), cmd double quotes; a relative name that starts with '-' gets ./ (.\ on Windows) so
// that it is no option. Empty where cmd cannot take the name literally (it holds % ! or ").
std::string shell_word(std::string_view name, shell kind);

// The name as a word of a command that the user of this system may paste: the POSIX form, or
// on Windows one that cmd and PowerShell both read literally, else `placeholder`.
std::string command_word(std::string_view name, std::string_view placeholder);

// The command that converts each file of a set one at a time, keeping the options given
// (ending in a space, or empty), then "--" so that no file is read as an option: for POSIX
// shells `for f in *.hex; do ihex2sim --strict -- "$f"; done`; on Windows the cmd form, the set quoted so
// that folders and names with spaces work, and the PowerShell form beside it.
std::string each_file_command(std::string_view program, std::string_view options, std::string_view pattern);

// A failure of a system call on a file: "FILE: what: reason" with the system's reason.
run_result system_failure(std::string_view file, std::string_view what, int error);

// The line the program writes to stderr for a message: "ihex2sim: message\n".
std::string diagnostic_line(std::string_view message);

// The same line for the program named `program`: "sim2ihex: message\n".
std::string diagnostic_line(std::string_view program, std::string_view message);

}  // namespace ihex2sim
