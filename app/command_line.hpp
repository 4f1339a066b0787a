// The command line: ihex2sim [--strict] [--base ADDR | --window ADDR | --split] [--max-record N] [--sort]
// [--verify] [--verbose] [--help] [--version] [--] HEXFILE [SIMFILE]
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/kernels/choice.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim {

enum class action { convert, verify, help, version, usage_error };

struct command {
    action what = action::convert;
    std::string fname;                  // the HEX file; "-" is standard input
    std::string fnameout;               // the SIM file; "-" is standard output
    bool strict = false;                // --strict: every line a well-formed record, the file a whole one
    bool verbose = false;               // --verbose: a summary line on stderr after success
    std::optional<std::uint32_t> base;  // --base or --window ADDR: the address that SIM address 0 stands for
    bool window = false;                // --window: bytes outside the 64 KiB at base dropped, not refused
    std::uint8_t max_record = sim_max_data;  // --max-record N: the most data bytes in one SIM record
    bool sort = false;                       // --sort: the records in ascending address order, merged
    bool split = false;                      // --split: one SIM file per 64 KiB window that holds data
    std::string problem;                     // usage_error: what is wrong, for the one diagnostic line
};

// Reads the arguments after the program's name. Options count anywhere before "--"; every
// other argument, and every one after "--", is a file name: the HEX file, then the SIM file.
command parse_command_line(std::span<const char* const> args);

// The hex kernel of a run: the fastest this processor runs, or the one that forced (the value
// of IHEX2SIM_KERNEL, an aid for tests and benchmarks; null when unset) names. A name that is
// not a kernel's, or a kernel this build or processor lacks, is a problem, never a fallback.
inline constexpr const char* kernel_variable = "IHEX2SIM_KERNEL";

struct kernel_choice {
    hex_kernel kernel = baseline_kernel;
    std::string problem;  // for the one diagnostic line, when not empty
};

kernel_choice choose_kernel(const char* forced);

// The --help text.
std::string_view help_text();

}  // namespace ihex2sim
