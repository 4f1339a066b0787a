// ihex2sim: Intel HEX to SIM converter.
#include <cstdio>
#include <exception>
#include <vector>

#include "app/command_line.hpp"
#include "app/conversion_run.hpp"
#include "app/diagnostics.hpp"
#include "app/platform.hpp"
#include "app/program_start.hpp"
#include "app/version.hpp"

namespace {

using namespace ihex2sim;

// Text for stdout (--help, --version); a failed write is a failure too.
run_result print(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int error = last_stream_error();
    // Flushed first: the Windows C library's fclose does not report a closed stream's lost bytes.
    if (std::fflush(stdout) != 0 || std::fclose(stdout) != 0)
        return system_failure("(standard output)", "cannot write", last_stream_error());
    if (!written) return system_failure("(standard output)", "cannot write", error);
    return {};
}

// The conversion; with --verbose, its summary line on stderr after success.
run_result convert(const command& cmd) {
    const conversion_report report =
        run_conversion(cmd.fname, cmd.fnameout, {.strict = cmd.strict, .count = cmd.verbose});
    if (report.status.ok && cmd.verbose) {
        const std::string sim = cmd.fnameout == "-" ? "(standard output)" : shown_name(cmd.fnameout);
        write_standard_error(diagnostic_line(sim + ": " + describe(report.counts)));
    }
    return report.status;
}

run_result perform(const command& cmd) {
    switch (cmd.what) {
        case action::help: return print(help_text());
        case action::version: return print(version_line);
        case action::usage_error: break;
        case action::convert: return convert(cmd);
    }
    return {};
}

int report(const run_result& result) {
    if (result.ok) return 0;
    write_standard_error(diagnostic_line(result.message));
    return 1;
}

}  // namespace

int main(int argc, char** argv) try {
    end_on_exhausted_memory();
    write_standard_streams_as_bytes();
    const program_words arguments = program_arguments(argc, argv);
    if (!arguments.status.ok) return report(arguments.status);
    std::vector<const char*> words;
    for (const std::string& argument : arguments.arguments) words.push_back(argument.c_str());
    const command cmd = parse_command_line(words);
    if (cmd.what == action::usage_error) {
        write_standard_error(diagnostic_line(cmd.problem));
        return 2;
    }
    return report(perform(cmd));
} catch (const std::exception& error) {
    write_standard_error(diagnostic_line(error.what()));
    return 1;
}
