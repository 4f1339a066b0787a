#include "app/sim2ihex_command_line.hpp"

#include <vector>

#include "app/diagnostics.hpp"
#include "app/output_naming.hpp"

namespace ihex2sim {
namespace {

sim_command only(sim_action what) {
    sim_command cmd;
    cmd.what = what;
    return cmd;
}

sim_command usage_error(const std::string& problem) {
    sim_command cmd;
    cmd.what = sim_action::usage_error;
    cmd.problem = problem + "; try 'sim2ihex --help'";
    return cmd;
}

// --check or --list as the mode; both at once is a usage error.
bool set_mode(sim_command& cmd, sim_action mode) {
    if (cmd.what != sim_action::convert && cmd.what != mode) return false;
    cmd.what = mode;
    return true;
}

// The file names into cmd. A name beyond those the mode takes is refused before anything is
// opened: with `sim2ihex *.sim` the second SIM file would be overwritten with HEX text.
sim_command with_files(sim_command cmd, const std::vector<std::string_view>& names) {
    if (names.empty()) return usage_error("missing SIM file name");
    const std::size_t most = cmd.what == sim_action::convert ? 2 : 1;
    if (names.size() > most) return usage_error("extra operand '" + shown_name(names[most]) + "'");
    cmd.fname = names[0];
    if (cmd.what != sim_action::convert) return cmd;
    if (names.size() > 1)
        cmd.fnameout = names[1];
    else if (cmd.fname == "-")
        cmd.fnameout = cmd.fname;  // "-" alone: standard input to standard output
    else
        cmd.fnameout = derive_hex_name(cmd.fname);
    return cmd;
}

}  // namespace

sim_command parse_sim2ihex_command_line(std::span<const char* const> args) {
    sim_command cmd;
    std::vector<std::string_view> names;
    bool options_end = false;
    for (const std::string_view arg : args) {
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            names.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "-h" || arg == "--help") {
            return only(sim_action::help);
        } else if (arg == "--version") {
            return only(sim_action::version);
        } else if (arg == "--check" || arg == "--list") {
            if (!set_mode(cmd, arg == "--check" ? sim_action::check : sim_action::list))
                return usage_error("--check and --list exclude each other");
        } else if (arg == "--crlf") {
            cmd.crlf = true;
        } else if (arg == "-v" || arg == "--verbose") {
            cmd.verbose = true;
        } else {
            return usage_error("unknown option '" + shown_name(arg) + "'");
        }
    }
    return with_files(std::move(cmd), names);
}

std::string_view sim2ihex_help_text() {
    return "usage: sim2ihex [--crlf] [--verbose] [--] SIMFILE [HEXFILE]\n"
           "       sim2ihex --check [--verbose] [--] SIMFILE\n"
           "       sim2ihex --list [--] SIMFILE\n"
           "\n"
           "Converts the records of the SIM file SIMFILE into the Intel HEX file HEXFILE:\n"
           "one data record for each SIM record, at its address, then the end-of-file\n"
           "record.\n"
           "Without HEXFILE, the HEX file is SIMFILE with everything after the last '.' of\n"
           "its file name replaced by \"hex\". '-' reads standard input or writes standard\n"
           "output; '-' alone does both.\n"
           "\n"
           "      --check    only read and check SIMFILE; write nothing\n"
           "      --list     show SIMFILE's records and its address map on standard output\n"
           "      --crlf     end the HEX lines with CR LF instead of LF\n"
           "  -v, --verbose  after success, one summary line on standard error\n"
           "  -h, --help     show this help\n"
           "      --version  show the version\n"
           "\n"
           "Every record must be 00, a count of at least 3, 'B', the address, the data\n"
           "and FF FF FF; the end marker 00 00 must close the file. The first fault ends\n"
           "the run with its byte offset, and no HEX file is written.\n"
           "Options count anywhere before '--'; every argument after it is a file name.\n"
           "Exit status: 0 on success, 1 on any failure, 2 on a usage error.\n";
}

}  // namespace ihex2sim
