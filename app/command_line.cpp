#include "app/command_line.hpp"

#include <vector>

#include "app/diagnostics.hpp"
#include "app/output_naming.hpp"

namespace ihex2sim {
namespace {

command only(action what) {
    command cmd;
    cmd.what = what;
    return cmd;
}

command usage_error(const std::string& problem) {
    command cmd;
    cmd.what = action::usage_error;
    cmd.problem = problem + "; try 'ihex2sim --help'";
    return cmd;
}

// The file names into cmd; a third one is refused before anything is opened, as with
// `ihex2sim *.hex` it would be a HEX file about to be overwritten.
command with_files(command cmd, const std::vector<std::string_view>& names) {
    if (names.empty()) return usage_error("missing HEX file name");
    if (names.size() > 2) return usage_error("extra operand '" + shown_name(names[2]) + "'");
    cmd.fname = names[0];
    if (names.size() > 1)
        cmd.fnameout = names[1];
    else if (cmd.fname == "-")
        cmd.fnameout = cmd.fname;  // "-" alone: standard input to standard output
    else
        cmd.fnameout = derive_sim_name(cmd.fname);
    return cmd;
}

}  // namespace

command parse_command_line(std::span<const char* const> args) {
    command cmd;
    std::vector<std::string_view> names;
    bool options_end = false;
    for (const std::string_view arg : args) {
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            names.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "-h" || arg == "--help") {
            return only(action::help);
        } else if (arg == "--version") {
            return only(action::version);
        } else if (arg == "--strict") {
            cmd.strict = true;
        } else if (arg == "-v" || arg == "--verbose") {
            cmd.verbose = true;
        } else {
            return usage_error("unknown option '" + shown_name(arg) + "'");
        }
    }
    return with_files(std::move(cmd), names);
}

kernel_choice choose_kernel(const char* forced) {
    if (forced == nullptr) return {.kernel = fastest_kernel(), .problem = {}};
    const std::string problem = std::string(kernel_variable) + ": ";
    const std::optional<hex_kernel> named = kernel_named(forced);
    if (!named)
        return {.problem =
                    problem + "unknown hex kernel '" + shown_name(forced) + "' (avx2, sse2 or portable)"};
    if (!kernel_runs_here(*named))
        return {.problem = problem + "the " + std::string(kernel_name(*named)) +
                           " hex kernel is not in this build or not supported by this processor"};
    return {.kernel = *named, .problem = {}};
}

std::string_view help_text() {
    return "usage: ihex2sim [--strict] [--verbose] [--help] [--version] [--] HEXFILE [SIMFILE]\n"
           "\n"
           "Converts the data records of the Intel HEX file HEXFILE into the SIM file SIMFILE.\n"
           "Without SIMFILE, the SIM file is HEXFILE with everything after the last '.' of\n"
           "its file name replaced by \"sim\". '-' reads standard input or writes standard\n"
           "output; '-' alone does both.\n"
           "\n"
           "      --strict   refuse anything but a whole, well-formed Intel HEX file that fits\n"
           "                 the 16-bit SIM format: record mark, checksum, record types and\n"
           "                 their byte counts, an end-of-file record last, no extended\n"
           "                 address other than 0, no data past address FFFF\n"
           "  -v, --verbose  after success, one summary line on standard error\n"
           "  -h, --help     show this help\n"
           "      --version  show the version\n"
           "\n"
           "Options count anywhere before '--'; every argument after it is a file name.\n"
           "A third file name is a usage error.\n"
           "Exit status: 0 on success, 1 on any failure, 2 on a usage error.\n"
           "\n"
           "IHEX2SIM_KERNEL=avx2|sse2|portable forces a hex kernel (for tests and benchmarks).\n";
}

}  // namespace ihex2sim
