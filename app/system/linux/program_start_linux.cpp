#include "app/system/program_start.hpp"

namespace ihex2sim {

// The bytes as given: a name is whatever bytes the file system holds.
program_words program_arguments(int argc, char** argv) {
    return {argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>(), {}};
}

void write_standard_streams_as_bytes() {}  // they always do

}  // namespace ihex2sim
