// ihex2sim: Intel HEX to SIM converter.
#include <cstdio>
#include <exception>
#include <vector>

#include "app/command_line.hpp"
#include "app/conversion_run.hpp"
#include "app/diagnostics.hpp"
#include "app/program_start.hpp"
#include "app/standard_text.hpp"

namespace {

using namespace ihex2sim;

// The conversion; with --verbose, its summary line on stderr after success.
run_result convert(const command& cmd) {
    const conversion_report report =
        run_conversion(cmd.fname, cmd.fnameout, {.strict = cmd.strict, .count = cmd.verbose});
    if (report.status.ok && cmd.verbose) {
        const std::string sim = cmd.fnameout == "-" ? "(standard output)" : shown_name(cmd.fnameout);
        std::fputs(diagnostic_line(sim + ": " + describe(report.counts)).c_str(), stderr);
    }
    return report.status;
}

run_result perform(const command& cmd) {
    switch (cmd.what) {
        case action::help: return print_text(help_text());
        case action::version: return print_text("ihex2sim " IHEX2SIM_VERSION "\n");
        case action::usage_error: break;
        case action::convert: return convert(cmd);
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
    return report(perform(cmd));
} catch (const std::exception& error) {
    std::fputs(diagnostic_line(error.what()).c_str(), stderr);
    return 1;
}
