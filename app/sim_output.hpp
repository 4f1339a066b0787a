// Where the SIM bytes go: a temporary file beside the SIM file, renamed over it once complete,
// or, for standard output and for paths that are not regular files (devices, pipes), the file
// itself.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/conversion_run.hpp"

namespace ihex2sim {

struct sim_output {
    int fd = -1;
    std::string name;       // as the user gave it, for messages
    std::string path;       // where the SIM file ends up, symbolic links followed
    std::string temp_path;  // renamed over path by commit; empty when writing directly
};

struct opened_output {
    sim_output output;
    run_result status;
};

// Opens the output for fnameout; refuses a path that is the input file itself.
opened_output open_sim_output(std::string_view fnameout, const struct stat& input);

run_result write_sim(sim_output& output, std::span<const std::uint8_t> bytes);

// Closes the output and, for a temporary file, renames it over the SIM path.
run_result commit_sim_output(sim_output& output);

// Closes the output and removes the temporary file, if any.
void discard_sim_output(sim_output& output);

}  // namespace ihex2sim
