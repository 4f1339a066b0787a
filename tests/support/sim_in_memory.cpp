/*
 * Runs the SIM block loops on a string: byte_source hands the input out piece by piece, a write
 * callback gathers the output text, and reading_of turns the loop's result into a memory_reading.
 * The two entry points differ in the loop they call, and only the conversion to HEX notes the size
 * of each write.
 */
#include "tests/support/sim_in_memory.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "records/sim_blocks.hpp"

namespace ihex2sim::testing {
namespace {

struct byte_source {
    std::string_view bytes;
    std::size_t at = 0;

    // At the end of the bytes this returns a size of 0, not an empty optional, and does so again
    // if asked again.
    std::optional<std::size_t> operator()(std::span<std::uint8_t> into) {
        const std::size_t size = std::min(into.size(), bytes.size() - at);
        std::copy_n(bytes.data() + at, size, into.data());
        at += size;
        return size;
    }
};

// Leaves writes empty; sim_to_hex_in_memory fills it in afterwards. The fault is put into words
// for any stop other than finished.
memory_reading reading_of(const sim_reading_result& result, std::string text) {
    memory_reading reading;
    reading.text = std::move(text);
    reading.ok = result.stop == sim_reading_stop::finished;
    if (!reading.ok) reading.fault = describe(result.fault);
    reading.records = result.records;
    reading.data_bytes = result.data_bytes;
    return reading;
}

}  // namespace

memory_reading sim_to_hex_in_memory(std::string_view sim, std::size_t block_size, std::size_t output_size,
                                    line_end end, hex_kernel kernel) {
    std::vector<std::uint8_t> input(block_size);
    std::vector<char> output(output_size);
    std::string text;
    std::vector<std::size_t> writes;
    const auto write = [&](std::span<const char> part) {
        text.append(part.data(), part.size());
        writes.push_back(part.size());
        return true;
    };
    const sim_reading_result result = convert_sim_blocks(kernel, input, output, end, byte_source{sim}, write);
    // The text is moved out only now, since write appends to it by reference until the loop has
    // returned.
    memory_reading reading = reading_of(result, std::move(text));
    reading.writes = std::move(writes);
    return reading;
}

memory_reading list_in_memory(std::string_view sim, std::size_t block_size, std::size_t output_size) {
    std::vector<std::uint8_t> input(block_size);
    std::vector<char> output(output_size);
    const auto map = std::make_unique<address_map>();
    std::string text;
    const auto write = [&](std::span<const char> part) {
        text.append(part.data(), part.size());
        return true;
    };
    const sim_reading_result result = list_sim_blocks(input, output, *map, byte_source{sim}, write);
    return reading_of(result, std::move(text));
}

}  // namespace ihex2sim::testing
