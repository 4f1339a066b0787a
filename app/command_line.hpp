// The command line: ihex2sim [--strict] [--verbose] [--help] [--version] [--] HEXFILE [SIMFILE]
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
    bool strict = false;   // --strict: every line a well-formed record, the file a whole one
    bool verbose = false;  // --verbose: a summary line on stderr after success
    std::string problem;   // usage_error: what is wrong, for the one diagnostic line
};

// Reads the arguments after the program's name. Options count anywhere before "--"; every
// other argument, and every one after "--", is a file name: the HEX file, then the SIM file.
command parse_command_line(std::span<const char* const> args);

// The --help text.
std::string_view help_text();

}  // namespace ihex2sim
