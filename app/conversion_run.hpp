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

// Makes a failed allocation anywhere end the program at once with "out of memory" and exit
// status 1, any temporary file removed: where memory is that short, even throwing an exception
// may fail. For main to call first.
void end_on_exhausted_memory();

// What that failed allocation does: removes any temporary file, writes `line` to stderr and
// ends the program with exit status 1. For another program's new handler.
[[noreturn]] void end_out_of_memory(const char* line);

}  // namespace ihex2sim
