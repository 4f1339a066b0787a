// A whole reading of SIM bytes held in memory, through the same block loops as sim2ihex's
// run, handed over in blocks of a chosen size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/hex_records.hpp"
#include "records/kernels/choice.hpp"

namespace ihex2sim::testing {

struct memory_reading {
    std::string text;  // the HEX text or the listing written, complete when ok
    bool ok = true;
    std::string fault;  // the fault in words when not ok
    std::uint64_t records = 0;
    std::uint64_t data_bytes = 0;
    std::vector<std::size_t> writes;  // the size of each write of the text
};

// Converts sim to Intel HEX in blocks of block_size bytes, with an output buffer of
// output_size bytes (at least hex_record_bound), written out whenever it might not take
// another line, by the writer of kernel (one this processor runs).
memory_reading sim_to_hex_in_memory(std::string_view sim, std::size_t block_size,
                                    std::size_t output_size = hex_record_bound, line_end end = line_end::lf,
                                    hex_kernel kernel = hex_kernel::portable);

// The --list text of sim, read in blocks of block_size bytes.
memory_reading list_in_memory(std::string_view sim, std::size_t block_size,
                              std::size_t output_size = hex_record_bound);

}  // namespace ihex2sim::testing
