// ihex2sim: Intel HEX to SIM converter.
#include <cerrno>
#include <cstdio>
#include <exception>
#include <span>

#include "app/command_line.hpp"
#include "app/conversion_run.hpp"
#include "app/diagnostics.hpp"

namespace {

using namespace ihex2sim;

// Text for stdout (--help, --version); a failed write is a failure too.
run_result print(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int error = errno;
    if (std::fclose(stdout) != 0) return system_failure("(standard output)", "cannot write", errno);
    if (!written) return system_failure("(standard output)", "cannot write", error);
    return {};
}

run_result perform(const command& cmd) {
    switch (cmd.what) {
        case action::help: return print(help_text());
        case action::version: return print("ihex2sim " IHEX2SIM_VERSION "\n");
        case action::usage_error: break;
        case action::convert: return run_conversion(cmd.fname, cmd.fnameout);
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
    const command cmd = parse_command_line(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
    if (cmd.what == action::usage_error) {
        std::fprintf(stderr, "%s\n", cmd.problem.c_str());
        return 2;
    }
    return report(perform(cmd));
} catch (const std::exception& error) {
    std::fputs(diagnostic_line(error.what()).c_str(), stderr);
    return 1;
}
