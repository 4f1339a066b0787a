// The command line: sim2ihex [--check | --list] [--crlf] [--verbose] [--help] [--version] [--]
// SIMFILE [HEXFILE]
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ihex2sim {

enum class sim_action { convert, check, list, help, version, usage_error };

struct sim_command {
    sim_action what = sim_action::convert;
    std::string fname;     // the SIM file; "-" is standard input
    std::string fnameout;  // convert: the HEX file; "-" is standard output
    bool crlf = false;     // --crlf: CR LF line ends instead of LF
    bool verbose = false;  // --verbose: a summary line on stderr after success
    std::string problem;   // usage_error: what is wrong, for the one diagnostic line
};

// Reads the arguments after the program's name. Options count anywhere before "--"; every
// other argument, and every one after "--", is a file name: the SIM file, then the HEX file.
// --check and --list take the SIM file alone.
sim_command parse_sim2ihex_command_line(std::span<const char* const> args);

// The --help text.
std::string_view sim2ihex_help_text();

}  // namespace ihex2sim
