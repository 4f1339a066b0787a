// Where a SIM file written through a temporary file takes its place on Windows: the SIM file's
// full path, which ReplaceFileW takes, beside which the temporary file was made.
#pragma once

#include <string>

namespace ihex2sim {

struct output_place {
    std::string final_path;  // in UTF-8
};

}  // namespace ihex2sim
