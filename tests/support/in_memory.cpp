#include "tests/support/in_memory.hpp"

#include <vector>

#include "records/hex_text.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim::testing {

memory_conversion convert_in_memory(std::string_view text, std::size_t block_size, std::size_t output_size) {
    text_state state;
    std::vector<std::uint8_t> out(output_size);
    memory_conversion result;
    auto take = [&](const text_result& r) {
        result.sim.append(reinterpret_cast<const char*>(out.data()), r.written);
        if (r.fault.fault == line_fault::none) return true;
        result.ok = false;
        result.line = state.line;
        result.fault = r.fault;
        return false;
    };
    for (std::size_t at = 0; at < text.size() && !state.ended; at += block_size) {
        std::string_view block = text.substr(at, block_size);
        while (!block.empty() && !state.ended) {
            const text_result r = convert_text(state, block, out);
            if (!take(r)) return result;
            block.remove_prefix(r.consumed);
        }
    }
    if (!take(finish_text(state, line_output(out.data(), max_line_output)))) return result;
    result.sim.append(sim_end_marker.begin(), sim_end_marker.end());
    return result;
}

}  // namespace ihex2sim::testing
