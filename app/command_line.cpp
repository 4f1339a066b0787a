#include "app/command_line.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/option_parsing.hpp"
#include "app/output_naming.hpp"
#include "records/hex_line.hpp"

namespace ihex2sim {
namespace {

enum class option_kind : std::uint8_t { help, version, strict, verbose, base };

constexpr std::uint8_t id(option_kind kind) { return static_cast<std::uint8_t>(kind); }

constexpr std::array<option_description, 5> options = {{{"base", '\0', id(option_kind::base), true},
                                                        {"help", 'h', id(option_kind::help)},
                                                        {"strict", '\0', id(option_kind::strict)},
                                                        {"verbose", 'v', id(option_kind::verbose)},
                                                        {"version", '\0', id(option_kind::version)}}};

constexpr std::string_view program = "ihex2sim";

command only(action what) {
    command cmd;
    cmd.what = what;
    return cmd;
}

command usage_error(const std::string& problem, const std::string& hint = help_hint(program)) {
    command cmd;
    cmd.what = action::usage_error;
    cmd.problem = problem + "; " + hint;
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

struct base_read {
    std::optional<std::uint32_t> address;
    std::string problem;  // no address: what is wrong with the text
};

// The address of --base: hexadecimal, as firmware addresses are written, with or without 0x;
// a decimal number would read as hexadecimal, so none is taken. The 64 KiB window must end
// at or below 0xFFFFFFFF.
base_read base_address(std::string_view text) {
    const std::string_view digits = text.starts_with("0x") || text.starts_with("0X") ? text.substr(2) : text;
    const auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_hex))
        return {std::nullopt, "invalid --base address '" + shown_name(text) +
                                  "': expected a hexadecimal address such as 0x08000000"};
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (value > highest_window)
            return {std::nullopt, "--base address '" + shown_name(text) +
                                      "' is out of range: the 64 KiB window must end at or below 0xFFFFFFFF, "
                                      "so the highest base is 0xFFFF0000"};
    }
    return {static_cast<std::uint32_t>(value), {}};
}

// What an option makes of cmd; help or version end the parse, and so does a value that is
// refused.
std::optional<command> apply(command& cmd, option_kind kind, std::string_view value) {
    switch (kind) {
        case option_kind::help: return only(action::help);
        case option_kind::version: return only(action::version);
        case option_kind::strict: cmd.strict = true; break;
        case option_kind::verbose: cmd.verbose = true; break;
        case option_kind::base: {
            const base_read read = base_address(value);
            if (!read.address) return usage_error(read.problem);
            cmd.base = read.address;
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

// The options in the order given, so that a help or version before a wrong argument still
// answers; then the argument's fault, then the names.
command parse_command_line(std::span<const char* const> args) {
    const parsed_options parsed = parse_options(options, args, program);
    command cmd;
    for (const option_given& option : parsed.given)
        if (auto done = apply(cmd, static_cast<option_kind>(option.kind), option.value)) return *done;
    if (!parsed.problem.empty()) return usage_error(parsed.problem, parsed.hint);
    return with_files(std::move(cmd), parsed.names);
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
           "output; '-' alone does both. SIM data is not written to your terminal; a serial\n"
           "port or other terminal gets the bytes exactly. An existing SIMFILE that holds\n"
           "Intel HEX text is not replaced, and an input of another kind (S-records, ELF, a\n"
           "SIM file) is named.\n"
           "Builds should use --strict; the default converts as the original tool did.\n"
           "\n"
           "      --strict   refuse anything but a whole, well-formed Intel HEX file that fits\n"
           "                 the 16-bit SIM format: record mark, checksum, record types and\n"
           "                 their byte counts, an end-of-file record last, no extended\n"
           "                 address other than 0, an address field of 0000 where the\n"
           "                 record type needs it, no data past address FFFF, no carriage\n"
           "                 return but at a line end, no byte written twice\n"
           "      --base ADDR, --base=ADDR\n"
           "                 for an image linked at ADDR (hexadecimal: 0x08000000 or\n"
           "                 08000000): apply the extended segment (02) and linear (04)\n"
           "                 address records, place each data byte at its distance from\n"
           "                 ADDR, and refuse one outside ADDR..ADDR+FFFF; with --strict,\n"
           "                 extended addresses other than 0 are then taken, and a record\n"
           "                 after a linear one may run past FFFF; the last --base counts\n"
           "  -v, --verbose  after success, one summary line on standard error, in SIM\n"
           "                 addresses: the ranges written, bytes written over others,\n"
           "                 extended addresses not applied (with --base, what SIM\n"
           "                 address 0 is)\n"
           "  -h, --help     show this help\n"
           "      --version  show the version\n"
           "\n"
           "Options count anywhere before '--'; every argument after it is a file name.\n"
           "A long option may be shortened to any unambiguous start (--verb); short\n"
           "options may be bundled (-vh).\n"
           "A third file name is a usage error.\n"
           "Exit status: 0 on success, 1 on any failure, 2 on a usage error.\n";
}

}  // namespace ihex2sim
