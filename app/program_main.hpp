// What both programs' main do around their own command, said once: the arguments taken in
// UTF-8, the standard streams written as bytes, and the exit status: 0 done, 1 a failure, 2 a
// usage error, each failure one diagnostic line that names the program; an exception is a
// failure too. A lack of memory ends the program at once (end_out_of_memory).
#pragma once

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/system/platform.hpp"
#include "app/system/program_start.hpp"

namespace ihex2sim {

// What a program's command did: its result, or a usage error's words (not empty: exit 2).
struct program_outcome {
    run_result status;
    std::string usage_error;
};

inline program_outcome usage_error_outcome(std::string problem) { return {{}, std::move(problem)}; }

// The exit status of an outcome, its diagnostic line written first.
int finish_program(std::string_view program, const program_outcome& outcome);

// Runs `command` (program_outcome(std::span<const char* const> arguments)) on the arguments
// after the program's name, under the exit-status contract.
template <class Command>
int program_main(std::string_view program, int argc, char** argv, Command command) {
    try {
        write_standard_streams_as_bytes();
        const program_words arguments = program_arguments(argc, argv);
        if (!arguments.status.ok) return finish_program(program, {arguments.status, {}});
        std::vector<const char*> words;
        for (const std::string& argument : arguments.arguments) words.push_back(argument.c_str());
        return finish_program(program, command(std::span<const char* const>(words)));
    } catch (const std::exception& error) {
        return finish_program(program, {failure(error.what()), {}});
    }
}

// What a failed allocation does, from a program's new handler: removes any temporary file,
// writes `line` ("PROGRAM: out of memory") to stderr and ends the program with exit status 1.
// Where memory is that short, even throwing an exception may fail.
[[noreturn]] void end_out_of_memory(const char* line);

}  // namespace ihex2sim
