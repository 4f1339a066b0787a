#include "app/conversion_run.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "app/foreign_input.hpp"
#include "app/output_naming.hpp"
#include "app/system/hex_input.hpp"
#include "app/system/interrupt_cleanup.hpp"
#include "app/system/sim_output.hpp"
#include "app/system/standard_streams.hpp"
#include "app/system/terminal_output.hpp"
#include "records/block_conversion.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t input_block_size = std::size_t{256} * 1024;
constexpr std::size_t output_block_size = std::size_t{256} * 1024;
// The example names the system's form of a serial port.
const std::string terminal_refusal =
    "will not write binary SIM data to your terminal; name a SIM file, or a board's port (ihex2sim fw.hex " +
    std::string(serial_port_example) + "), or redirect standard output there (> " +
    std::string(serial_port_example) + ")";

run_result line_failure(const hex_input& input, std::uint64_t line, const line_result& fault) {
    return failure(shown_name(input.name) + ":" + std::to_string(line) + ": " + describe(fault));
}

// The run's two blocks, allocated before any file is opened, so that a lack of memory fails
// the run before it has created anything. Left uninitialised: a small input then touches only
// the pages it needs.
struct run_buffers {
    std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(input_block_size);
    std::unique_ptr<std::uint8_t[]> output =
        std::make_unique_for_overwrite<std::uint8_t[]>(output_block_size);
};

// Every line of the input into SIM records, then the end marker; the input's first `held`
// bytes stand in the input block already.
conversion_report convert_stream(const hex_input& input, std::size_t held, owned_sim_output& output,
                                 run_buffers& buffers, conversion_options options) {
    run_result stopped_by;  // what a failed read or write left
    started_source read_block{input, stopped_by, held};
    const auto write_block = [&](std::span<const std::uint8_t> bytes) {
        stopped_by = output.write(bytes);
        return stopped_by.ok;
    };
    const conversion_result converted =
        convert_blocks({buffers.input.get(), input_block_size}, {buffers.output.get(), output_block_size},
                       options, read_block, write_block);
    switch (converted.stop) {
        case conversion_stop::finished: return {{}, converted.counts};
        case conversion_stop::bad_line: return {line_failure(input, converted.line, converted.fault), {}};
        case conversion_stop::source_failed:
        case conversion_stop::sink_failed: break;
    }
    return {stopped_by, {}};
}

// The options given, each followed by a space, for a hint that gives the command again.
std::string given_options(const conversion_options& options) {
    std::string words = options.strict ? "--strict " : "";
    if (options.based) {
        std::array<char, 24> base{};
        std::snprintf(base.data(), base.size(), "--base 0x%08X ", static_cast<unsigned>(options.base));
        words += base.data();
    }
    return words + (options.count ? "-v " : "");
}

conversion_report convert_files(const hex_input& input, std::string_view fnameout,
                                const standard_streams& streams, run_buffers& buffers,
                                conversion_options options) {
    // Before the output is opened: a SIM file given as the input is named as such, not as the
    // input file that the derived name would replace.
    const input_start start = read_input_start(input, {buffers.input.get(), input_block_size});
    if (!start.status.ok) return {start.status, {}};
    if (run_result foreign = refuse_foreign_hex_input(input, {buffers.input.get(), start.size}); !foreign.ok)
        return {std::move(foreign), {}};
    // The rest of the input block, not yet read into, holds the start of an existing SIM file
    // while it is looked at: a HEX file named as the SIM file by mistake is not replaced.
    const replace_check check{kept_format::intel_hex,
                              {buffers.input.get() + input_start_size, input_block_size - input_start_size},
                              each_file_hint("ihex2sim", given_options(options), input.name, fnameout)};
    owned_sim_output output;
    if (run_result opened = output.open(fnameout, input.identity, streams, check); !opened.ok)
        return {opened, {}};
    conversion_report report = convert_stream(input, start.size, output, buffers, options);
    if (report.status.ok) report.status = output.commit();
    return report;
}

[[noreturn]] void out_of_memory() { end_out_of_memory("ihex2sim: out of memory\n"); }

}  // namespace

void end_out_of_memory(const char* line) {
    restore_terminal_now();
    remove_temporary_now();
    std::fputs(line, stderr);  // stderr is unbuffered: no allocation
    std::_Exit(EXIT_FAILURE);
}

void end_on_exhausted_memory() { std::set_new_handler(out_of_memory); }

conversion_report run_conversion(std::string_view fname, std::string_view fnameout,
                                 conversion_options options) {
    if (fname.empty()) return {failure("the HEX file name is empty"), {}};
    if (fnameout.empty()) return {failure("the SIM file name is empty"), {}};
    // As gzip does: raw bytes on the terminal the user works at can leave it in a bad state. A
    // terminal named as a file, or standard output sent to another one (a serial port), is
    // written: that is asked for.
    if (fnameout == "-" && standard_output_is_users_terminal()) return {failure(terminal_refusal), {}};
    run_buffers buffers;
    const standard_streams streams = claim_standard_streams();
    const opened_input in = open_hex_input(fname, streams, given_options(options));
    conversion_report report = in.status.ok ? convert_files(in.input, fnameout, streams, buffers, options)
                                            : conversion_report{in.status, {}};
    return report;
}

}  // namespace ihex2sim
