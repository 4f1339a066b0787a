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

// "; SIM address 0x0000 is 0x08000000": what the SIM addresses of the summary stand for.
std::string base_note(std::uint32_t base) {
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "; SIM address 0x0000 is 0x%08X", static_cast<unsigned>(base));
    return text.data();
}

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

// The conversion; with --verbose, its summary line on stderr after success, in SIM addresses.
run_result convert(const command& cmd, hex_kernel kernel) {
    const conversion_report report =
        run_conversion(cmd.fname, cmd.fnameout, options_of(cmd, kernel),
                       {.sort = cmd.sort, .max_record = cmd.max_record, .summary = cmd.verbose});
    if (report.status.ok && cmd.verbose) {
        const std::string sim = cmd.fnameout == "-" ? "(standard output)" : shown_name(cmd.fnameout);
        const std::string note = cmd.base ? base_note(*cmd.base) : "";
        const std::string sorted = cmd.sort
                                       ? "; written sorted in " + std::to_string(report.sorted_records) +
                                             (report.sorted_records == 1 ? " SIM record" : " SIM records")
                                       : "";
        write_standard_error(diagnostic_line(sim + ": " + describe(report.counts) + describe(report.dropped) +
                                             sorted + "; " + describe(report.image) + note));
    }
    return report.status;
}

run_result perform(const command& cmd, hex_kernel kernel) {
    switch (cmd.what) {
        case action::help: return print_text(help_text());
        case action::version: return print_text(version_line);
        case action::usage_error: break;
        case action::convert: return convert(cmd, kernel);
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
