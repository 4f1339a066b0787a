// ihex2sim: Intel HEX to SIM converter.
#include <cstdio>
#include <span>

#include "app/command_line.hpp"
#include "app/conversion_run.hpp"

namespace {

// Text for stdout (--help, --version); a failed write is a failure too.
int print(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fclose(stdout) == 0 && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ihex2sim;
    const command cmd = parse_command_line(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
    switch (cmd.what) {
        case action::help: return print(help_text());
        case action::version: return print("ihex2sim " IHEX2SIM_VERSION "\n");
        case action::usage_error: std::fprintf(stderr, "%s\n", cmd.problem.c_str()); return 2;
        case action::convert: break;
    }
    const conversion_report report =
        run_conversion(cmd.fname, cmd.fnameout, {.strict = cmd.strict, .count = cmd.verbose});
    if (!report.status.ok) {
        std::fprintf(stderr, "ihex2sim: %s\n", report.status.message.c_str());
        return 1;
    }
    if (cmd.verbose) {
        const std::string out = cmd.fnameout == "-" ? "(standard output)" : cmd.fnameout;
        std::fprintf(stderr, "ihex2sim: %s: %s\n", out.c_str(), describe(report.counts).c_str());
    }
    return 0;
}
