// The conversion run: opens the HEX file, converts it block by block and puts the SIM file in
// place. The files themselves are reached through hex_input and sim_output.
#pragma once

#include <string_view>

#include "app/diagnostics.hpp"

namespace ihex2sim {

// Converts the HEX file fname ("-": standard input) into the SIM file fnameout ("-": standard
// output). A SIM file named by path appears complete or not at all: on any failure the file
// that stood there before is left as it was, and no temporary file is left behind.
run_result run_conversion(std::string_view fname, std::string_view fnameout);

// Makes a failed allocation anywhere end the program at once with "out of memory" and exit
// status 1, any temporary file removed: where memory is that short, even throwing an exception
// may fail. For main to call first.
void end_on_exhausted_memory();

}  // namespace ihex2sim
