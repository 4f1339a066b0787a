// A whole conversion of HEX text held in memory, handed over in blocks of a chosen size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/hex_line.hpp"

namespace ihex2sim::testing {

struct memory_conversion {
    std::string sim;  // the SIM records so far, and the end marker when ok
    bool ok = true;
    std::uint64_t line = 0;  // the bad line when not ok
    line_result fault;
};

// Converts text in blocks of block_size bytes, with an output buffer of output_size bytes
// (at least min_text_output) flushed whenever the conversion asks for room.
memory_conversion convert_in_memory(std::string_view text, std::size_t block_size,
                                    std::size_t output_size = 64 * 1024);

}  // namespace ihex2sim::testing
