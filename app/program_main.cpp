#include "app/program_main.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/terminal_output.hpp"

namespace ihex2sim {

int finish_program(std::string_view program, const program_outcome& outcome) {
    if (!outcome.usage_error.empty()) {
        write_standard_error(diagnostic_line(program, outcome.usage_error));
        return 2;
    }
    if (outcome.status.ok) return 0;
    write_standard_error(diagnostic_line(program, outcome.status.message));
    return 1;
}

void end_out_of_memory(const char* line) {
    restore_terminal_now();
    remove_temporary_now();
    std::fputs(line, stderr);  // stderr is unbuffered: no allocation
    std::_Exit(EXIT_FAILURE);
}

}  // namespace ihex2sim
