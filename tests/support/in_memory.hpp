// A whole conversion of HEX text held in memory, through the same block loop as the run,
// handed over in blocks of a chosen size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/hex_text.hpp"

namespace ihex2sim::testing {

struct memory_conversion {
    std::string sim;  // the SIM bytes written, with the end marker when ok
    bool ok = true;
    std::uint64_t line = 0;  // the bad line when not ok
    line_result fault;
    conversion_counts counts;
};

// A source for convert_blocks that hands over text in blocks of the size it is asked for.
struct text_source {
    std::string_view text;
    std::size_t at = 0;

    std::optional<std::size_t> operator()(std::span<char> into) {
        const std::size_t size = std::min(into.size(), text.size() - at);
        std::copy_n(text.data() + at, size, into.data());
        at += size;
        return size;
    }
};

// Converts text in blocks of block_size bytes, with an output buffer of output_size bytes
// (at least min_text_output), written out whenever the conversion asks for room.
memory_conversion convert_in_memory(std::string_view text, std::size_t block_size,
                                    std::size_t output_size = 64 * 1024, conversion_options options = {});

}  // namespace ihex2sim::testing
