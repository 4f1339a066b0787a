// sim2ihex: SIM to Intel HEX converter, checker and lister.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>

#include "app/command_line.hpp"
#include "app/diagnostics.hpp"
#include "app/program_main.hpp"
#include "app/sim2ihex_command_line.hpp"
#include "app/sim_reading_run.hpp"
#include "app/system/platform.hpp"
#include "app/system/standard_text.hpp"
#include "app/version.hpp"

namespace {

using namespace ihex2sim;

constexpr std::string_view program = "sim2ihex";

// Any other action would also map to convert, so callers pass just the three that read a SIM file.
sim_reading_mode mode_of(sim_action what) {
    if (what == sim_action::check) return sim_reading_mode::check;
    if (what == sim_action::list) return sim_reading_mode::list;
    return sim_reading_mode::convert;
}

// The reading; with --verbose, its summary line on stderr after success, naming the HEX file
// written or the SIM file checked.
run_result read_sim(const sim_command& cmd, hex_kernel kernel) {
    const sim_reading_options options{mode_of(cmd.what), cmd.crlf ? line_end::crlf : line_end::lf, kernel};
    const sim_reading_report report = run_sim_reading(cmd.fname, cmd.fnameout, options);
    if (report.status.ok && cmd.verbose && cmd.what != sim_action::list) {
        const std::string& named = cmd.what == sim_action::check ? cmd.fname : cmd.fnameout;
        const std::string shown =
            named == "-" ? (cmd.what == sim_action::check ? "(standard input)" : "(standard output)")
                         : shown_name(named);
        write_standard_error(diagnostic_line(program, shown + ": " + describe_reading(report)));
    }
    return report.status;
}

run_result perform(const sim_command& cmd, hex_kernel kernel) {
    switch (cmd.what) {
        case sim_action::help: return print_text(sim2ihex_help_text());
        case sim_action::version: return print_text(sim2ihex_version_line);
        case sim_action::usage_error: break;
        case sim_action::convert:
        case sim_action::check:
        case sim_action::list: return read_sim(cmd, kernel);
    }
    return {};
}

program_outcome run_command(std::span<const char* const> words) {
    const sim_command cmd = parse_sim2ihex_command_line(words);
    if (cmd.what == sim_action::usage_error) return usage_error_outcome(cmd.problem);
    // The kernel of the HEX lines, read once, for the whole run, and only by a conversion.
    const kernel_choice kernel =
        cmd.what == sim_action::convert ? choose_kernel(std::getenv(kernel_variable)) : kernel_choice{};
    if (!kernel.problem.empty()) return usage_error_outcome(kernel.problem);
    return {perform(cmd, kernel.kernel), {}};
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler([] { end_out_of_memory("sim2ihex: out of memory\n"); });
    return program_main(program, argc, argv, run_command);
}
