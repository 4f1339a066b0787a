// Where a SIM file written through a temporary file takes its place on Windows: the SIM file's
// full path, which ReplaceFileW takes, beside which the temporary file was made.
#pragma once

#include <string>

namespace ihex2sim {

// No folder of several outputs is held open on Windows (shared_output_folder gives none).
struct output_folder {};

struct output_place {
    std::string final_path;  // in UTF-8
};

}  // namespace ihex2sim
