/*
 * Turns the program's arguments into a command, picks the hex kernel and holds the help text. The
 * arguments go through parse_options against the options table. apply then works each recognised
 * option into one command in the order given, and with_files checks the combinations and fills in
 * the two file names. A failure is not thrown but returned as a command whose action is
 * usage_error, so the first step that refuses something ends the parse. Combinations are judged
 * only after every option has been applied, so their order on the line does not matter there.
 */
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

// These values pass through parse_options as plain bytes: id() puts them into the table, and
// parse_command_line casts them back for apply. The two casts must keep matching, hence the fixed
// std::uint8_t.
enum class option_kind : std::uint8_t {
    help,
    version,
    strict,
    verbose,
    base,
    window,
    max_record,
    sort,
    split,
    verify
};

constexpr std::uint8_t id(option_kind kind) { return static_cast<std::uint8_t>(kind); }

// Each row gives the long name, the short letter ('\0' for none), the kind, and true where the
// option takes a value. The size is written out, so a new option needs it raised, and a case in
// apply as well. A new name can also make a shortened form ambiguous: --ver already fits verbose,
// verify and version.
constexpr std::array<option_description, 10> options = {
    {{"base", '\0', id(option_kind::base), true},
     {"help", 'h', id(option_kind::help)},
     {"max-record", '\0', id(option_kind::max_record), true},
     {"sort", '\0', id(option_kind::sort)},
     {"split", '\0', id(option_kind::split)},
     {"strict", '\0', id(option_kind::strict)},
     {"verbose", 'v', id(option_kind::verbose)},
     {"verify", '\0', id(option_kind::verify)},
     {"version", '\0', id(option_kind::version)},
     {"window", '\0', id(option_kind::window), true}}};

constexpr std::string_view program = "ihex2sim";

// The qualified call reaches the template in ihex2sim, which this function's own name hides from
// an unqualified lookup.
command only(action what) { return ihex2sim::only<command>(what); }

// Most refusals here take the default hint; parse_command_line passes the one parse_options made
// for its own problem.
command usage_error(std::string_view problem, const std::string& hint = help_hint(program)) {
    return usage_error_command<command>(action::usage_error, problem, hint);
}

// The file names into cmd; a third one is refused before anything is opened, as with
// `ihex2sim *.hex` it would be a HEX file about to be overwritten.
command with_files(command cmd, const std::vector<std::string_view>& names) {
    // Must stay first: the reads of names[0] below rely on at least one name being there.
    if (const std::string problem = file_names_problem(names, 2, "missing HEX file name"); !problem.empty())
        return usage_error(problem);
    cmd.fname = names[0];
    // Both --base and --window fill cmd.base, so one test covers them. It asks whether an address
    // was given, not whether it is nonzero, so --base 0 conflicts with --split too.
    if (cmd.split && cmd.base)
        return usage_error("--split makes a file for each 64 KiB window; it takes no --base or --window");
    if (cmd.split && cmd.what == action::verify)
        return usage_error("--verify checks one SIM file; check each window's with --window");
    if (cmd.split && names.size() > 1 && names[1] == "-")
        return usage_error("--split writes files; name a SIM file, not standard output");
    // A lone "-" counts as both files, because the SIM name would become "-" as well further down.
    // So "--verify -" and "--verify - -" are refused, while "--verify - fw.sim" and "--verify
    // fw.hex -" pass.
    if (cmd.what == action::verify && cmd.fname == "-" && (names.size() == 1 || names[1] == "-"))
        return usage_error(
            "--verify reads the HEX file and the SIM file: at most one of them can be standard input");
    // A name that was given wins; otherwise it follows from the HEX name, fw.hex giving fw.sim.
    // With --verify the same name is the file to be checked rather than written.
    if (names.size() > 1)
        cmd.fnameout = names[1];
    else if (cmd.fname == "-" && !cmd.split)
        cmd.fnameout = cmd.fname;  // "-" alone: standard input to standard output
    else if (cmd.fname == "-")
        return usage_error("--split of standard input needs a SIM file name to make the names from");
    else
        cmd.fnameout = derive_sim_name(cmd.fname);
    return cmd;
}

// The address is optional rather than 0 on failure, since 0 is a valid base.
struct base_read {
    std::optional<std::uint32_t> address;
    std::string problem;  // no address: what is wrong with the text
};

// The address of --base or --window (`option`): hexadecimal, as firmware addresses are written,
// with or without 0x; a decimal number would read as hexadecimal, so none is taken. The 64 KiB
// window must end at or below 0xFFFFFFFF.
base_read base_address(std::string_view option, std::string_view text) {
    // A bare "0x" leaves no digits and is refused below like an empty value.
    const std::string_view digits = text.starts_with("0x") || text.starts_with("0X") ? text.substr(2) : text;
    const auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    const std::string named = std::string(option) + " address '" + shown_name(text) + "'";
    // all_of is true for an empty range, so the empty case needs its own test.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_hex))
        return {std::nullopt, "invalid " + named + ": expected a hexadecimal address such as 0x08000000"};
    std::uint64_t value = 0;
    for (const char c : digits) {
        // Only hex digits get here, so anything above '9' is a letter, and setting bit 0x20 makes
        // it lower case: 'F' becomes 'f', and 'f' - 'a' + 10 is 15. "1F" thus gives 1, then 1 * 16
        // + 15 = 31.
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        // Checked after each digit, so value is still small enough for the next multiplication by
        // 16 and a text of any length cannot overflow the 64 bits. Leading zeros cost nothing. The
        // base need not be a multiple of 64 KiB.
        if (value > highest_window)
            return {std::nullopt, named +
                                      " is out of range: the 64 KiB window must end at or below 0xFFFFFFFF, "
                                      "so the highest base is 0xFFFF0000"};
    }
    return {static_cast<std::uint32_t>(value), {}};
}

// 0 can mark failure here because a record size of 0 is itself refused.
struct record_size_read {
    std::uint8_t size = 0;  // 0: the text is not a size, for the reason in problem
    std::string problem;
};

// The value of --max-record: a decimal count of data bytes, 1 to the most a SIM record's count
// byte can describe, with any number of leading zeros (072 is 72, as decimal reads it).
record_size_read record_size(std::string_view text) {
    const std::string problem = "invalid --max-record '" + shown_name(text) +
                                "': expected a number of data bytes from 1 to " +
                                std::to_string(sim_longest_data) + " (72 by default)";
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {0, problem};
    // For a text of zeros only, find_first_not_of gives npos, which substr would answer with an
    // exception; min turns it into an empty view. The value then stays 0 and is refused below.
    const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    // With leading zeros gone, four digits mean at least 1000, which is over the limit; stopping
    // here also keeps the sum from overflowing. "0000072" is down to "72" by now and passes.
    if (digits.size() > 3) return {0, problem};
    unsigned value = 0;
    for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value == 0 || value > sim_longest_data) return {0, problem};
    return {static_cast<std::uint8_t>(value), {}};
}

// What an option makes of cmd; help or version end the parse, and so does a value that is
// refused.
std::optional<command> apply(command& cmd, option_kind kind, std::string_view value) {
    // There is no default case: a kind without a case of its own would change nothing and the
    // parse would go on.
    switch (kind) {
        // A fresh command, so whatever earlier options put into cmd is dropped.
        case option_kind::help: return only(action::help);
        case option_kind::version: return only(action::version);
        case option_kind::strict: cmd.strict = true; break;
        case option_kind::verbose: cmd.verbose = true; break;
        case option_kind::base:
        case option_kind::window: {
            const bool window = kind == option_kind::window;
            const base_read read = base_address(window ? "--window" : "--base", value);
            if (!read.address) return usage_error(read.problem);
            // The address and the window flag are set together, so the last of --base and --window
            // decides both: after "--window 0x10000 --base 0", bytes outside the range are
            // refused, not dropped.
            cmd.base = read.address;
            cmd.window = window;
            break;
        }
        case option_kind::max_record: {
            const record_size_read read = record_size(value);
            if (read.size == 0) return usage_error(read.problem);
            cmd.max_record = read.size;
            break;
        }
        case option_kind::sort: cmd.sort = true; break;
        case option_kind::split: cmd.split = true; break;
        case option_kind::verify: cmd.what = action::verify; break;
    }
    return std::nullopt;
}

}  // namespace

// The options in the order given, so that a help or version before a wrong argument still
// answers; then the argument's fault, then the names.
command parse_command_line(std::span<const char* const> args) {
    const parsed_options parsed = parse_options(options, args, program);
    command cmd;
    // Runs before parsed.problem is looked at, so a refused value such as "--base xyz" is reported
    // ahead of the fault that stopped parse_options.
    for (const option_given& option : parsed.given)
        if (auto done = apply(cmd, static_cast<option_kind>(option.kind), option.value)) return *done;
    if (!parsed.problem.empty()) return usage_error(parsed.problem, parsed.hint);
    // Last, because help and version need no file name and have returned by now.
    return with_files(std::move(cmd), parsed.names);
}

// On failure kernel keeps its default, baseline_kernel, so a caller has to look at problem before
// using it.
kernel_choice choose_kernel(const char* forced) {
    // Only null means unset; an empty string is looked up as a name like any other.
    if (forced == nullptr) return {.kernel = fastest_kernel(), .problem = {}};
    const std::string problem = std::string(kernel_variable) + ": ";
    const std::optional<hex_kernel> named = kernel_named(forced);
    if (!named)
        return {.problem =
                    problem + "unknown hex kernel '" + shown_name(forced) + "' (avx2, sse2 or portable)"};
    // Kept apart from the unknown name above, so the message tells a misspelling from a kernel
    // that cannot run here.
    if (!kernel_runs_here(*named))
        return {.problem = problem + "the " + std::string(kernel_name(*named)) +
                           " hex kernel is not in this build or not supported by this processor"};
    return {.kernel = *named, .problem = {}};
}

// The view refers to a string literal, so it stays valid for the whole run. The numbers in it,
// such as 1 to 252 and the default 72, are plain text and must be edited by hand when the
// constants behind them change.
std::string_view help_text() {
    return "usage: ihex2sim [--strict] [--base ADDR | --window ADDR | --split]\n"
           "                [--max-record N] [--sort] [--verbose] [--help] [--version]\n"
           "                [--] HEXFILE [SIMFILE]\n"
           "       ihex2sim --verify [--strict] [--base ADDR | --window ADDR]\n"
           "                [--] HEXFILE [SIMFILE]\n"
           "\n"
           "Converts the data records of the Intel HEX file HEXFILE into the SIM file\n"
           "SIMFILE. Without SIMFILE, the SIM file is HEXFILE with everything after the\n"
           "last '.' of its file name replaced by \"sim\". '-' reads standard input or\n"
           "writes standard output; '-' alone does both. SIM data is not written to your\n"
           "terminal; a serial port or other terminal gets the bytes exactly. An existing\n"
           "SIMFILE that holds Intel HEX text is not replaced, and an input of another\n"
           "kind (S-records, ELF, a SIM file) is named.\n"
           "Builds should use --strict; the default converts as SIM converters always have.\n"
           "\n"
           "      --strict   refuse anything but a whole, well-formed Intel HEX file that\n"
           "                 fits the 16-bit SIM format: record mark, checksum, record types\n"
           "                 and their byte counts, an end-of-file record last, no extended\n"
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
           "      --window ADDR, --window=ADDR\n"
           "                 as --base, but drop the bytes outside ADDR..ADDR+FFFF (one\n"
           "                 window of a larger image); one that keeps no data byte of the\n"
           "                 image is an error; the last --base or --window counts\n"
           "      --split    one SIM file per 64 KiB window that holds data, SIMFILE's name\n"
           "                 with the window's base before its extension (fw-00010000.sim),\n"
           "                 each as --window would write it; all appear or none does,\n"
           "                 and none if HEXFILE changes meanwhile; SIMFILE is no directory\n"
           "      --max-record N, --max-record=N\n"
           "                 at most N data bytes (1 to 252, decimal) in one SIM record;\n"
           "                 longer data records are split (default 72)\n"
           "      --sort     write the image in ascending address order, adjacent and\n"
           "                 overlapping data merged (later bytes win)\n"
           "      --verify   write nothing; exit 0 when SIMFILE loads exactly the image\n"
           "                 HEXFILE gives under the other options, 1 naming the first\n"
           "                 difference otherwise\n"
           "  -v, --verbose  after success, one summary line on standard error, in SIM\n"
           "                 addresses: the ranges written, bytes written over others,\n"
           "                 extended addresses not applied (with --base, what SIM\n"
           "                 address 0 is), with the CRC-32 (as zlib's) of the image,\n"
           "                 gaps as 0xFF\n"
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
