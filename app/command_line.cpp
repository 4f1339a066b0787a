#include "app/command_line.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/output_naming.hpp"
#include "records/hex_line.hpp"

namespace ihex2sim {
namespace {

enum class option_kind { help, version, strict, verbose, base };

struct option_name {
    std::string_view name;  // the long name, without "--"
    char letter;            // the short option, or '\0'
    option_kind kind;
    bool takes_value = false;  // "--name=VALUE" or "--name VALUE"
};

constexpr std::array<option_name, 5> options = {{{"base", '\0', option_kind::base, true},
                                                 {"help", 'h', option_kind::help},
                                                 {"strict", '\0', option_kind::strict},
                                                 {"verbose", 'v', option_kind::verbose},
                                                 {"version", '\0', option_kind::version}}};

constexpr std::string_view help_hint = "try 'ihex2sim --help'";

command only(action what) {
    command cmd;
    cmd.what = what;
    return cmd;
}

command usage_error(const std::string& problem, std::string_view hint = help_hint) {
    command cmd;
    cmd.what = action::usage_error;
    cmd.problem = problem + "; " + std::string(hint);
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

// The edits (insertions, deletions, changes and swaps of two neighbours) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> before_last(b.size() + 1);
    std::vector<std::size_t> last(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(last.begin(), last.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before_last[j - 2] + 1);
        }
        before_last.swap(last);
        last.swap(row);
    }
    return last[b.size()];
}

// The long option a misspelt name is nearest to, if it is near enough to be meant.
std::optional<std::string_view> nearest_option(std::string_view typed) {
    std::optional<std::string_view> best;
    std::size_t best_distance = 3;  // two edits at most, and fewer than the name has characters
    for (const option_name& option : options) {
        const std::size_t distance = edit_distance(typed, option.name);
        if (distance < best_distance && distance < typed.size()) {
            best = option.name;
            best_distance = distance;
        }
    }
    return best;
}

struct option_found {
    std::optional<option_kind> kind;
    std::string problem;                    // no kind: what is wrong with the argument
    std::string hint{help_hint};            // and what to do
    const option_name* option = nullptr;    // kind: the option named
    std::optional<std::string_view> value;  // kind: what followed '=', if anything did
};

option_found refused(std::string problem) {
    return {std::nullopt, std::move(problem), std::string(help_hint), nullptr, std::nullopt};
}

// The address of --base: hexadecimal, as firmware addresses are written, with or without 0x;
// a decimal number would read as hexadecimal, so none is taken. The 64 KiB window must end
// at or below 0xFFFFFFFF.
std::optional<std::uint32_t> base_address(std::string_view text, std::string& problem) {
    const std::string_view digits = text.starts_with("0x") || text.starts_with("0X") ? text.substr(2) : text;
    const auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_hex)) {
        problem = "invalid --base address '" + shown_name(text) +
                  "': expected a hexadecimal address such as 0x08000000";
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (value > highest_window) {
            problem = "--base address '" + shown_name(text) +
                      "' is out of range: the 64 KiB window must end at or below 0xFFFFFFFF, so the "
                      "highest base is 0xFFFF0000";
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// An unknown option, with the long option it is near to as the hint where there is one.
option_found unknown_option(std::string_view shown_arg, std::string_view name) {
    option_found unknown = refused("unknown option '" + std::string(shown_arg) + "'");
    if (const auto near = nearest_option(name)) unknown.hint = "did you mean '--" + std::string(*near) + "'?";
    return unknown;
}

// "--name" or "--name=value": the option it names in full or by an unambiguous abbreviation,
// as getopt_long takes them.
option_found long_option(std::string_view arg) {
    const std::string_view body = arg.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view typed = body.substr(0, equals);
    const std::string shown = "'--" + shown_name(typed) + "'";
    std::vector<const option_name*> matches;
    for (const option_name& option : options) {
        if (option.name == typed) {
            matches = {&option};
            break;
        }
        if (!typed.empty() && option.name.starts_with(typed)) matches.push_back(&option);
    }
    // "--=x" is shown whole: cut before its '=', it would look like the "--" that ends options.
    const std::string_view named = typed.empty() ? arg : arg.substr(0, 2 + typed.size());
    if (matches.empty()) return unknown_option(shown_name(named), typed);
    if (matches.size() > 1) {
        std::string problem = "option " + shown + " is ambiguous; possibilities:";
        for (const option_name* option : matches) problem += " '--" + std::string(option->name) + "'";
        return refused(problem);
    }
    const option_name* option = matches[0];
    if (equals == std::string_view::npos) return {option->kind, {}, {}, option, std::nullopt};
    if (!option->takes_value) return refused("option '--" + std::string(option->name) + "' takes no value");
    return {option->kind, {}, {}, option, body.substr(equals + 1)};
}

// What the options named so far make of cmd; help or version end the parse, and so does a
// value that is refused.
std::optional<command> apply(command& cmd, option_kind kind, std::string_view value = {}) {
    switch (kind) {
        case option_kind::help: return only(action::help);
        case option_kind::version: return only(action::version);
        case option_kind::strict: cmd.strict = true; break;
        case option_kind::verbose: cmd.verbose = true; break;
        case option_kind::base: {
            std::string problem;
            cmd.base = base_address(value, problem);
            if (!cmd.base) return usage_error(problem);
            break;
        }
    }
    return std::nullopt;
}

std::optional<option_kind> short_option(char letter) {
    for (const option_name& option : options)
        if (option.letter != '\0' && option.letter == letter) return option.kind;
    return std::nullopt;
}

// "-v", or short options bundled as getopt takes them: "-vh" is "-v -h". An argument whose
// first letter is no option is shown whole, as "-strict" is more likely a long one misspelt.
std::optional<command> short_options(command& cmd, std::string_view arg) {
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const std::optional<option_kind> kind = short_option(arg[at]);
        if (!kind) {
            const option_found unknown = at == 1
                                             ? unknown_option(shown_name(arg), arg.substr(1))
                                             : refused("unknown option '-" + shown_name(arg.substr(at, 1)) +
                                                       "' in '" + shown_name(arg) + "'");
            return usage_error(unknown.problem, unknown.hint);
        }
        if (auto done = apply(cmd, *kind)) return done;
    }
    return std::nullopt;
}

}  // namespace

command parse_command_line(std::span<const char* const> args) {
    command cmd;
    std::vector<std::string_view> names;
    bool options_end = false;
    for (std::size_t at = 0; at < args.size(); ++at) {
        const std::string_view arg = args[at];
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            names.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (arg.starts_with("--")) {
            option_found found = long_option(arg);
            if (!found.kind) return usage_error(found.problem, found.hint);
            // As getopt_long takes it: without '=', the value is the next argument, whatever it is.
            if (found.option->takes_value && !found.value) {
                if (at + 1 == args.size())
                    return usage_error("option '--" + std::string(found.option->name) + "' needs a value");
                found.value = args[++at];
            }
            if (auto done = apply(cmd, *found.kind, found.value.value_or(""))) return *done;
        } else if (auto done = short_options(cmd, arg)) {
            return *done;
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
    return "usage: ihex2sim [--strict] [--base ADDR] [--verbose] [--help] [--version] [--]\n"
           "                HEXFILE [SIMFILE]\n"
           "\n"
           "Converts the data records of the Intel HEX file HEXFILE into the SIM file SIMFILE.\n"
           "Without SIMFILE, the SIM file is HEXFILE with everything after the last '.' of\n"
           "its file name replaced by \"sim\". '-' reads standard input or writes standard\n"
           "output; '-' alone does both. SIM data is not written to a terminal, and an\n"
           "existing SIMFILE that holds Intel HEX text is not replaced.\n"
           "\n"
           "      --strict   refuse anything but a whole, well-formed Intel HEX file that fits\n"
           "                 the 16-bit SIM format: record mark, checksum, record types and\n"
           "                 their byte counts, an end-of-file record last, no extended\n"
           "                 address other than 0, an address field of 0000 where the\n"
           "                 record type needs it, no data past address FFFF, no carriage\n"
           "                 return but at a line end\n"
           "      --base ADDR, --base=ADDR\n"
           "                 for an image linked at ADDR (hexadecimal: 0x08000000 or\n"
           "                 08000000): apply the extended segment (02) and linear (04)\n"
           "                 address records, place each data byte at its distance from\n"
           "                 ADDR, and refuse one outside ADDR..ADDR+FFFF; with --strict,\n"
           "                 extended addresses other than 0 are then taken\n"
           "  -v, --verbose  after success, one summary line on standard error, in SIM\n"
           "                 addresses (with --base, it names what SIM address 0 is)\n"
           "  -h, --help     show this help\n"
           "      --version  show the version\n"
           "\n"
           "Options count anywhere before '--'; every argument after it is a file name.\n"
           "A long option may be shortened to any unambiguous start (--verb); short\n"
           "options may be bundled (-vh).\n"
           "A third file name is a usage error.\n"
           "Exit status: 0 on success, 1 on any failure, 2 on a usage error.\n"
           "\n"
           "IHEX2SIM_KERNEL=avx2|sse2|portable forces a hex kernel (for tests and benchmarks).\n";
}

}  // namespace ihex2sim
