#include "tests/support/in_memory.hpp"

#include <algorithm>
#include <vector>

#include "records/block_conversion.hpp"

namespace ihex2sim::testing {

memory_conversion convert_in_memory(std::string_view text, std::size_t block_size, std::size_t output_size,
                                    conversion_options options) {
    std::vector<char> input(block_size);
    std::vector<std::uint8_t> output(output_size);
    memory_conversion result;
    std::size_t at = 0;
    const auto read_block = [&](std::span<char> into) -> std::optional<std::size_t> {
        const std::size_t size = std::min(into.size(), text.size() - at);
        std::copy_n(text.data() + at, size, into.data());
        at += size;
        return size;
    };
    const auto write_block = [&](std::span<const std::uint8_t> bytes) {
        result.sim.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    };
    const conversion_result converted = convert_blocks(input, output, options, read_block, write_block);
    result.ok = converted.stop == conversion_stop::finished;
    result.line = result.ok ? 0 : converted.line;
    result.fault = converted.fault;
    result.counts = converted.counts;
    return result;
}

}  // namespace ihex2sim::testing
