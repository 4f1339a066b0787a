// The conversion run: opens the HEX file, converts it block by block and puts the SIM file in
// place. The files themselves are reached through input_file and output_file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/diagnostics.hpp"
#include "records/hex_text.hpp"
#include "records/sim_image.hpp"

namespace ihex2sim {

// What a run does with the image the SIM records load, beyond writing the records.
struct image_options {
    bool sort = false;                       // write the image's records, ascending and merged
    std::uint8_t max_record = sim_max_data;  // sort: the most data bytes in one of them
    bool summary = false;                    // keep the image's extent and CRC
};

struct conversion_report {
    run_result status;
    conversion_counts counts;          // status.ok and options.count: what the SIM file holds
    dropped_bytes dropped;             // status.ok and options.count: what a window dropped
    image_summary image;               // status.ok and summary: the image it loads
    std::uint64_t sorted_records = 0;  // status.ok and sort: the records written
};

// Converts the HEX file fname ("-": standard input) into the SIM file fnameout ("-": standard
// output). A SIM file named by path appears complete or not at all: on any failure the file
// that stood there before is left as it was, and no temporary file is left behind.
conversion_report run_conversion(std::string_view fname, std::string_view fnameout,
                                 conversion_options options = {}, image_options image = {});

// The summary line of --verbose after the SIM file's name, in SIM addresses: the counts, the
// bytes a window dropped, the records --sort wrote, the image's CRC, what SIM address 0 is.
std::string describe(const conversion_report& report, const conversion_options& options,
                     const image_options& image);

// At most this many SIM files, one for each 64 KiB window that holds data.
inline constexpr std::size_t most_split_files = 256;

struct split_report {
    run_result status;
    std::vector<std::string> lines;  // status.ok: each file's name and summary, for --verbose
};

// Converts the HEX file fname (a file that can be read again: one pass to find the windows
// that hold data, one for each) into one SIM file per 64 KiB window, named by
// window_file_name(simname, base): each as --window base would write it. All appear complete
// or none does: they are put in place only once every one is written, under one hold of
// interrupts; a failure before that leaves no new file and every file as it stood.
split_report run_split(std::string_view fname, std::string_view simname, conversion_options options,
                       image_options image);

// Reads the HEX file fname and the SIM file simname (either may be "-", standard input) and
// writes nothing: ok when the SIM file loads exactly the image the HEX file converts to under
// options, else a failure naming the first address where they differ.
run_result run_verification(std::string_view fname, std::string_view simname, conversion_options options);

}  // namespace ihex2sim
