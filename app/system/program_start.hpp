// What the program needs of the system before it reads its arguments.
#pragma once

#include <string>
#include <vector>

#include "app/diagnostics.hpp"

namespace ihex2sim {

struct program_words {
    std::vector<std::string> arguments;
    run_result status;  // failed: an argument that no UTF-8 name can stand for
};

// The arguments after the program's name, in UTF-8 as the rest of the program takes every
// name, however the system hands them over (on Windows: in UTF-16, whatever the code page).
program_words program_arguments(int argc, char** argv);

// Makes the C library's stdout and stderr write their bytes as they are, as they do on POSIX:
// the same --help text and diagnostics, to a console, a pipe or a file, on every system.
void write_standard_streams_as_bytes();

}  // namespace ihex2sim
