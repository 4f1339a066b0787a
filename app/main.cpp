// ihex2sim: Intel HEX to SIM converter.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>

#include "app/command_line.hpp"
#include "app/conversion_run.hpp"
#include "app/diagnostics.hpp"
#include "app/program_main.hpp"
#include "app/system/platform.hpp"
#include "app/system/standard_text.hpp"
#include "app/version.hpp"

namespace {

using namespace ihex2sim;

conversion_options options_of(const command& cmd, hex_kernel kernel) {
    return {.strict = cmd.strict,
            .count = cmd.verbose,
            .based = cmd.base.has_value(),
            .base = cmd.base.value_or(0),
            .clip = cmd.window,
            // Sorted records are cut from the image: the conversion keeps its usual size.
            .max_record = cmd.sort ? std::uint8_t{sim_max_data} : cmd.max_record,
            .kernel = kernel};
}

image_options image_of(const command& cmd) {
    return {.sort = cmd.sort, .max_record = cmd.max_record, .summary = cmd.verbose};
}

// The conversion; with --verbose, its summary line on stderr after success, in SIM addresses.
run_result convert(const command& cmd, hex_kernel kernel) {
    const conversion_options options = options_of(cmd, kernel);
    const conversion_report report = run_conversion(cmd.fname, cmd.fnameout, options, image_of(cmd));
    if (report.status.ok && cmd.verbose) {
        const std::string sim = cmd.fnameout == "-" ? "(standard output)" : shown_name(cmd.fnameout);
        write_standard_error(diagnostic_line(sim + ": " + describe(report, options, image_of(cmd))));
    }
    return report.status;
}

// One SIM file per 64 KiB window; with --verbose, a line for each.
run_result split(const command& cmd, hex_kernel kernel) {
    const split_report report = run_split(cmd.fname, cmd.fnameout, options_of(cmd, kernel), image_of(cmd));
    if (report.status.ok && cmd.verbose)
        for (const std::string& line : report.lines) write_standard_error(diagnostic_line(line));
    return report.status;
}

run_result perform(const command& cmd, hex_kernel kernel) {
    switch (cmd.what) {
        case action::help: return print_text(help_text());
        case action::version: return print_text(version_line);
        case action::usage_error: break;
        case action::convert: return cmd.split ? split(cmd, kernel) : convert(cmd, kernel);
        case action::verify: return run_verification(cmd.fname, cmd.fnameout, options_of(cmd, kernel));
    }
    return {};
}

// The command line, the kernel (read once, for the whole run, and only by a conversion or a
// verification) and the command.
program_outcome run_command(std::span<const char* const> words) {
    const command cmd = parse_command_line(words);
    if (cmd.what == action::usage_error) return usage_error_outcome(cmd.problem);
    const kernel_choice kernel = cmd.what == action::convert || cmd.what == action::verify
                                     ? choose_kernel(std::getenv(kernel_variable))
                                     : kernel_choice{};
    if (!kernel.problem.empty()) return usage_error_outcome(kernel.problem);
    return {perform(cmd, kernel.kernel), {}};
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler([] { end_out_of_memory("ihex2sim: out of memory\n"); });
    return program_main("ihex2sim", argc, argv, run_command);
}
