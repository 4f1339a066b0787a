// The whole conversion over blocks: read a block, convert its lines, write the SIM bytes when
// the output might not take another line, finish the text, add the end marker. The caller
// owns the buffers and says where blocks come from and where SIM bytes go, so that the run,
// the tests, the benchmark and the fuzzers all drive this same loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "records/hex_text.hpp"
#include "records/sim_file.hpp"
#include "records/whole_pages.hpp"

namespace ihex2sim {

enum class conversion_stop : std::uint8_t { finished, bad_line, source_failed, sink_failed };

struct conversion_result {
    conversion_stop stop = conversion_stop::finished;
    std::uint64_t line = 0;    // bad_line: the line's number
    line_result fault;         // bad_line: what is wrong with it
    conversion_counts counts;  // finished: what was converted, when options.count or strict
    dropped_bytes dropped;     // finished: what a window dropped, when options.count
};

// Converts the text that read(input) delivers into SIM bytes handed to write, the end marker
// last. read fills a prefix of the span it is given and returns its size, 0 at the end of the
// input, or nothing on failure; write takes a span of SIM bytes and returns false on failure.
// Either failure, or a bad line, stops the run at once. output must hold at least
// min_text_output bytes; input must not be empty.
template <class Source, class Sink>
conversion_result convert_blocks(std::span<char> input, std::span<std::uint8_t> output,
                                 conversion_options options, Source&& read, Sink&& write) {
    text_state state;
    state.options = options;
    page_output<std::uint8_t, Sink> out{output, write};
    const auto stopped = [&](conversion_stop stop, const line_result& fault = {}) {
        return conversion_result{stop, state.line, fault, state.counts, state.dropped};
    };
    const auto bad_line = [&](const line_result& fault) {
        out.end_at_fault();
        return stopped(conversion_stop::bad_line, fault);
    };
    while (!state.ended) {
        const std::optional<std::size_t> got = read(input);
        if (!got) return stopped(conversion_stop::source_failed);
        if (*got == 0) break;
        std::string_view rest(input.data(), *got);
        while (!rest.empty() && !state.ended) {
            const text_result converted = convert_text(state, rest, out.room());
            out.held += converted.written;
            rest.remove_prefix(converted.consumed);
            if (converted.fault.fault != line_fault::none) return bad_line(converted.fault);
            // Room for the records of another line.
            if (!out.make_room(min_text_output)) return stopped(conversion_stop::sink_failed);
        }
    }
    const text_result last = finish_text(state, out.room().template first<max_line_output>());
    if (last.fault.fault != line_fault::none) return bad_line(last.fault);
    out.held += last.written;
    if (!out.make_room(min_text_output)) return stopped(conversion_stop::sink_failed);
    std::copy(sim_end_marker.begin(), sim_end_marker.end(), out.room().begin());
    out.held += sim_end_marker.size();
    if (!out.flush()) return stopped(conversion_stop::sink_failed);
    return stopped(conversion_stop::finished);
}

}  // namespace ihex2sim
