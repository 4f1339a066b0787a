/*
 * Runs convert_blocks over a string and gathers what it writes into one result. The input and
 * output buffers have the sizes the caller chose, so a test can move the block boundaries through
 * the same text.
 */
#include "tests/support/in_memory.hpp"

#include <vector>

#include "records/block_conversion.hpp"

namespace ihex2sim::testing {

memory_conversion convert_in_memory(std::string_view text, std::size_t block_size, std::size_t output_size,
                                    conversion_options options) {
    std::vector<char> input(block_size);
    std::vector<std::uint8_t> output(output_size);
    memory_conversion result;
    const auto write_block = [&](std::span<const std::uint8_t> bytes) {
        result.sim.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    };
    const conversion_result converted =
        convert_blocks(input, output, options, text_source{text}, write_block);
    // Any stop other than finished counts as a failure; bytes written before it stay in sim.
    result.ok = converted.stop == conversion_stop::finished;
    result.line = result.ok ? 0 : converted.line;
    result.fault = converted.fault;
    result.counts = converted.counts;
    return result;
}

}  // namespace ihex2sim::testing
