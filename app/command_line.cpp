#include "app/command_line.hpp"

#include "app/output_naming.hpp"

namespace ihex2sim {
namespace {

constexpr std::string_view usage_line = "usage: ihex2sim [--help] [--version] [--] HEXFILE [SIMFILE]";

command only(action what) {
    command cmd;
    cmd.what = what;
    return cmd;
}

command usage_error(std::string problem) {
    command cmd;
    cmd.what = action::usage_error;
    cmd.problem = std::move(problem);
    return cmd;
}

command files(std::span<const char* const> names) {
    if (names.empty()) return usage_error(std::string(usage_line));
    command cmd;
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
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") return files(args.subspan(i + 1));
        if (arg == "-h" || arg == "--help") return only(action::help);
        if (arg == "--version") return only(action::version);
        if (arg.size() > 1 && arg[0] == '-')
            return usage_error("ihex2sim: unknown option '" + std::string(arg) + "'; try 'ihex2sim --help'");
        return files(args.subspan(i));
    }
    return files({});
}

std::string_view help_text() {
    return "usage: ihex2sim [--help] [--version] [--] HEXFILE [SIMFILE]\n"
           "\n"
           "Converts the data records of the Intel HEX file HEXFILE into the SIM file SIMFILE.\n"
           "Without SIMFILE, the SIM file is HEXFILE with everything after the first '.' of\n"
           "its file name replaced by \"sim\". '-' reads standard input or writes standard\n"
           "output; '-' alone does both.\n"
           "\n"
           "Exit status: 0 on success, 1 on any failure, 2 on a usage error.\n";
}

}  // namespace ihex2sim
