#include "app/sim2ihex_command_line.hpp"

#include <array>
#include <optional>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/option_parsing.hpp"
#include "app/output_naming.hpp"

namespace ihex2sim {
namespace {

// The parser carries these as plain bytes and the parse casts them back, so the table may hold no
// other values.
enum class option_kind : std::uint8_t { check, crlf, help, list, verbose, version };

constexpr std::uint8_t id(option_kind kind) { return static_cast<std::uint8_t>(kind); }

// No row sets takes_value, so each option is a plain switch. The array size must equal the number
// of rows: a larger one would add a row with an empty name and kind 0, which is check.
constexpr std::array<option_description, 6> options = {{{"check", '\0', id(option_kind::check)},
                                                        {"crlf", '\0', id(option_kind::crlf)},
                                                        {"help", 'h', id(option_kind::help)},
                                                        {"list", '\0', id(option_kind::list)},
                                                        {"verbose", 'v', id(option_kind::verbose)},
                                                        {"version", '\0', id(option_kind::version)}}};

constexpr std::string_view program = "sim2ihex";

sim_command only(sim_action what) { return ihex2sim::only<sim_command>(what); }

sim_command usage_error(std::string_view problem, const std::string& hint = help_hint(program)) {
    return usage_error_command<sim_command>(sim_action::usage_error, problem, hint);
}

// --check or --list as the mode; both at once is a usage error.
bool set_mode(sim_command& cmd, sim_action mode) {
    // convert doubles as "no mode chosen yet", so --check twice is accepted, while --check then
    // --list fails and leaves the mode at check.
    if (cmd.what != sim_action::convert && cmd.what != mode) return false;
    cmd.what = mode;
    return true;
}

// The file names into cmd. A name beyond those the mode takes is refused before anything is
// opened: with `sim2ihex *.sim` the second SIM file would be overwritten with HEX text.
sim_command with_files(sim_command cmd, const std::vector<std::string_view>& names) {
    const std::size_t most = cmd.what == sim_action::convert ? 2 : 1;
    if (const std::string problem = file_names_problem(names, most, "missing SIM file name");
        !problem.empty())
        return usage_error(problem);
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

// What an option makes of cmd; help, version, and a second mode end the parse.
std::optional<sim_command> apply(sim_command& cmd, option_kind kind) {
    // An empty result means that the parse goes on; a command ends it at once. So "--help --check
    // --list" shows the help, but "--check --list --help" is a usage error.
    switch (kind) {
        case option_kind::help: return only(sim_action::help);
        case option_kind::version: return only(sim_action::version);
        case option_kind::check:
        case option_kind::list:
            if (!set_mode(cmd, kind == option_kind::check ? sim_action::check : sim_action::list))
                return usage_error("--check and --list exclude each other");
            break;
        case option_kind::crlf: cmd.crlf = true; break;
        case option_kind::verbose: cmd.verbose = true; break;
    }
    return std::nullopt;
}

}  // namespace

// As ihex2sim's: the options in the order given, then the argument's fault, then the names.
sim_command parse_sim2ihex_command_line(std::span<const char* const> args) {
    const parsed_options parsed = parse_options(options, args, program);
    sim_command cmd;
    for (const option_given& option : parsed.given)
        if (auto done = apply(cmd, static_cast<option_kind>(option.kind))) return *done;
    // Checked after the options before the fault have been applied: "--help --bogus" still shows
    // the help, and "--bogus --help" reports --bogus.
    if (!parsed.problem.empty()) return usage_error(parsed.problem, parsed.hint);
    return with_files(std::move(cmd), parsed.names);
}

// Written by hand, not built from the option table: a change to the table needs the same change
// here.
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
           "output; '-' alone does both. An existing HEXFILE that holds a SIM file is not\n"
           "replaced.\n"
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
           "A long option may be shortened to any unambiguous start (--li); short\n"
           "options may be bundled (-vh).\n"
           "Exit status: 0 on success, 1 on any failure, 2 on a usage error.\n";
}

}  // namespace ihex2sim
