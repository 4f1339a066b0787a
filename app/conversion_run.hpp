// The conversion run: opens the HEX file, converts it block by block and puts the SIM file in
// place. All the program's file I/O happens here and in sim_output.
#pragma once

#include <string>
#include <string_view>

#include "records/hex_text.hpp"

namespace ihex2sim {

struct run_result {
    bool ok = true;
    std::string message;  // on failure: "FILE: reason" or "FILE:LINE: reason"
};

struct conversion_report {
    run_result status;
    conversion_counts counts;  // status.ok and options.count: what the SIM file holds
};

// Converts the HEX file fname ("-": standard input) into the SIM file fnameout ("-": standard
// output). A SIM file named by path appears complete or not at all: on any failure the file
// that stood there before is left as it was.
conversion_report run_conversion(std::string_view fname, std::string_view fnameout,
                                 conversion_options options = {});

// A failure of a system call on a file: "FILE: what: reason" with the system's reason.
run_result system_failure(std::string_view file, std::string_view what, int error);

}  // namespace ihex2sim
