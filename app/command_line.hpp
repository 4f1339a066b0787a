// The command line: ihex2sim [--help] [--version] [--] HEXFILE [SIMFILE]
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ihex2sim {

enum class action { convert, help, version, usage_error };

struct command {
    action what = action::convert;
    std::string fname;     // the HEX file; "-" is standard input
    std::string fnameout;  // the SIM file; "-" is standard output
    std::string problem;   // usage_error: the line to show
};

// Reads the arguments after the program's name. Options count only before the first file
// name; from there on every argument is the SIM file's name or ignored.
command parse_command_line(std::span<const char* const> args);

// The --help text.
std::string_view help_text();

}  // namespace ihex2sim
