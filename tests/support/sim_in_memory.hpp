// A whole reading of SIM bytes held in memory, through the same block loops as sim2ihex's
// run, handed over in blocks of a chosen size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/hex_records.hpp"

namespace ihex2sim::testing {

struct memory_reading {
    std::string text;  // the HEX text or the listing written, complete when ok
    bool ok = true;
    std::string fault;  // the fault in words when not ok
    std::uint64_t records = 0;
    std::uint64_t data_bytes = 0;
};

// Converts sim to Intel HEX in blocks of block_size bytes, with an output buffer of
// output_size bytes (at least hex_record_bound), written out whenever it might not take
// another line.
memory_reading sim_to_hex_in_memory(std::string_view sim, std::size_t block_size,
                                    std::size_t output_size = hex_record_bound, line_end end = line_end::lf);

#if IHEX2SIM_X86_KERNELS
// The same with the AVX2 writer, on a processor that has AVX2.
memory_reading sim_to_hex_in_memory_avx2(std::string_view sim, std::size_t block_size,
                                         std::size_t output_size = hex_record_bound,
                                         line_end end = line_end::lf);
#endif

// The --list text of sim, read in blocks of block_size bytes.
memory_reading list_in_memory(std::string_view sim, std::size_t block_size,
                              std::size_t output_size = hex_record_bound);

}  // namespace ihex2sim::testing
