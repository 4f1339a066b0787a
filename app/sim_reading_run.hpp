// The run of sim2ihex: opens the SIM file, reads it block by block and converts it to an Intel
// HEX file, checks it, or lists it on standard output. The files themselves are reached
// through input_file (any file read as bytes) and output_file (any file written as bytes).
#pragma once

#include <cstdint>
#include <string_view>

#include "app/diagnostics.hpp"
#include "records/hex_records.hpp"
#include "records/kernels/choice.hpp"

namespace ihex2sim {

enum class sim_reading_mode : std::uint8_t { convert, check, list };

struct sim_reading_options {
    sim_reading_mode mode = sim_reading_mode::convert;
    line_end end = line_end::lf;
    hex_kernel kernel = baseline_kernel;  // the writer of the HEX lines; one that runs here
};

struct sim_reading_report {
    run_result status;
    std::uint64_t records = 0;  // status.ok: the SIM file's records and their data bytes
    std::uint64_t data_bytes = 0;
};

// Reads the SIM file fname ("-": standard input). convert: writes the HEX file fnameout ("-":
// standard output), which appears complete or not at all, as the SIM file of a conversion
// does; check: writes nothing; list: writes the listing to standard output (fnameout unused).
sim_reading_report run_sim_reading(std::string_view fname, std::string_view fnameout,
                                   sim_reading_options options);

// "12 records, 300 data bytes", for --verbose.
std::string describe_reading(const sim_reading_report& report);

}  // namespace ihex2sim
