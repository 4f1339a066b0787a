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
    std::size_t held = 0;  // SIM bytes at the start of output, not yet written
    bool started = false;  // some of them written
    const auto stopped = [&](conversion_stop stop, const line_result& fault = {}) {
        return conversion_result{stop, state.line, fault, state.counts, state.dropped};
    };
    // A bad line before anything was written leaves nothing written (a board's loader gets
    // nothing); after that, the output ends at a record: the whole records converted before the
    // line are written, where the pages written alone could end inside one. The line is the
    // fault named, whatever that write does.
    const auto bad_line = [&](const line_result& fault) {
        if (started && held != 0) write(std::span<const std::uint8_t>(output.first(held)));
        return stopped(conversion_stop::bad_line, fault);
    };
    // Writes the whole pages held once the room left might not take the records of another line.
    const auto make_room = [&] {
        if (output.size() - held >= min_text_output) return true;
        started = true;
        const kept_tail kept = write_whole_pages(output, held, write);
        held = kept.held;
        return kept.written;
    };
    while (!state.ended) {
        const std::optional<std::size_t> got = read(input);
        if (!got) return stopped(conversion_stop::source_failed);
        if (*got == 0) break;
        std::string_view rest(input.data(), *got);
        while (!rest.empty() && !state.ended) {
            const text_result converted = convert_text(state, rest, output.subspan(held));
            held += converted.written;
            rest.remove_prefix(converted.consumed);
            if (converted.fault.fault != line_fault::none) return bad_line(converted.fault);
            if (!make_room()) return stopped(conversion_stop::sink_failed);
        }
    }
    const text_result last = finish_text(state, output.subspan(held).first<max_line_output>());
    if (last.fault.fault != line_fault::none) return bad_line(last.fault);
    held += last.written;
    if (!make_room()) return stopped(conversion_stop::sink_failed);
    std::copy(sim_end_marker.begin(), sim_end_marker.end(),
              output.begin() + static_cast<std::ptrdiff_t>(held));
    held += sim_end_marker.size();
    if (!write(std::span<const std::uint8_t>(output.first(held))))
        return stopped(conversion_stop::sink_failed);
    return stopped(conversion_stop::finished);
}

}  // namespace ihex2sim
