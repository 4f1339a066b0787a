// The conversion run: opens the HEX file, converts it block by block and puts the SIM file in
// place. The files themselves are reached through input_file and output_file.
#pragma once

#include <string_view>

#include "app/diagnostics.hpp"
#include "records/hex_text.hpp"

namespace ihex2sim {

struct conversion_report {
    run_result status;
    conversion_counts counts;  // status.ok and options.count: what the SIM file holds
};

// Converts the HEX file fname ("-": standard input) into the SIM file fnameout ("-": standard
// output). A SIM file named by path appears complete or not at all: on any failure the file
// that stood there before is left as it was, and no temporary file is left behind.
conversion_report run_conversion(std::string_view fname, std::string_view fnameout,
                                 conversion_options options = {});

}  // namespace ihex2sim
