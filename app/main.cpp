// ihex2sim: Intel HEX to SIM converter.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "app/command_line.hpp"
#include "app/conversion_run.hpp"
#include "app/diagnostics.hpp"
#include "app/platform.hpp"
#include "app/program_start.hpp"

namespace {

using namespace ihex2sim;

// Text for stdout (--help, --version); a failed write is a failure too.
run_result print(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int error = last_stream_error();
    if (std::fclose(stdout) != 0)
        return system_failure("(standard output)", "cannot write", last_stream_error());
    if (!written) return system_failure("(standard output)", "cannot write", error);
    return {};
}

// The conversion; with --verbose, its summary line on stderr after success.
run_result convert(const command& cmd, hex_kernel kernel) {
    const conversion_report report = run_conversion(
        cmd.fname, cmd.fnameout, {.strict = cmd.strict, .count = cmd.verbose, .kernel = kernel});
    if (report.status.ok && cmd.verbose) {
        const std::string sim = cmd.fnameout == "-" ? "(standard output)" : shown_name(cmd.fnameout);
        std::fputs(diagnostic_line(sim + ": " + describe(report.counts)).c_str(), stderr);
    }
    return report.status;
}

run_result perform(const command& cmd, hex_kernel kernel) {
    switch (cmd.what) {
        case action::help: return print(help_text());
        case action::version: return print("ihex2sim " IHEX2SIM_VERSION "\n");
        case action::usage_error: break;
        case action::convert: return convert(cmd, kernel);
    }
    return {};
}

int report(const run_result& result) {
    if (result.ok) return 0;
    std::fputs(diagnostic_line(result.message).c_str(), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) try {
    end_on_exhausted_memory();
    write_standard_streams_as_bytes();
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<const char*> words;
    for (const std::string& argument : arguments) words.push_back(argument.c_str());
    const command cmd = parse_command_line(words);
    if (cmd.what == action::usage_error) {
        std::fputs(diagnostic_line(cmd.problem).c_str(), stderr);
        return 2;
    }
    // Read once, for the whole run, and only by a conversion.
    const kernel_choice kernel =
        cmd.what == action::convert ? choose_kernel(std::getenv(kernel_variable)) : kernel_choice{};
    if (!kernel.problem.empty()) {
        std::fputs(diagnostic_line(kernel.problem).c_str(), stderr);
        return 2;
    }
    return report(perform(cmd, kernel.kernel));
} catch (const std::exception& error) {
    std::fputs(diagnostic_line(error.what()).c_str(), stderr);
    return 1;
}
