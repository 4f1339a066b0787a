#include "records/hex_text.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "records/hex_digits.hpp"
#include "records/line_pieces.hpp"

namespace ihex2sim {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char ctrl_z = '\x1a';

// Sixteen bytes, so that it comes back in two registers.
struct usual_line {
    std::size_t taken = 0;  // bytes of the block with the line end; 0: not of the usual shape
    std::uint16_t written = 0;
    std::uint16_t address = 0;
    std::uint8_t len = 0;
    std::uint8_t typ = 0;
};

// Under the strict rules the usual path takes only data records it can see are right, and
// leaves every other line to the general path, which names the fault.
bool strictly_placeable(const record_header& header) {
    // Only a record that starts above FF00 can run past FFFF: one test for nearly all.
    return header.address <= 0xFF00 || std::uint32_t{header.address} + header.len <= 0x10000;
}

// The sum of the data bytes of the SIM records of one line, which stand in out already.
std::uint8_t split_data_sum(line_output out, std::uint8_t len) {
    unsigned sum = 0;
    const std::uint8_t* record = out.data();
    std::size_t done = 0;
    // Every record but the last is followed by another: byte_sum may read into it.
    for (; len - done > sim_max_data; done += sim_max_data) {
        sum += byte_sum(record + sim_header_size, sim_max_data);
        record += sim_record_size(sim_max_data);
    }
    return static_cast<std::uint8_t>(sum + byte_sum_exact(record + sim_header_size, len - done));
}

// The sum of a data record's bytes but its data (its type is 0): with the data's, 0 modulo
// 256 when the checksum is right.
unsigned sum_but_data(const record_header& header, std::uint16_t checksum) { return header.sum + checksum; }

// The sum of a record's data bytes, which stand in out's SIM records already (the room after a
// single record is out's too). Always inlined, as convert_usual_line is.
[[gnu::always_inline]] inline std::uint8_t data_sum(line_output out, std::uint8_t len) {
    const std::uint8_t* data = out.data() + sim_header_size;
    // 16 or 32 bytes a record is what objcopy, packihx, srec_cat and most producers write:
    // whole blocks, no mask.
    if (len == 16) return byte_sum_16(data);
    if (len == 32) return static_cast<std::uint8_t>(byte_sum_16(data) + byte_sum_16(data + 16));
    return len <= sim_max_data ? byte_sum(data, len) : split_data_sum(out, len);
}

// A line of the usual shape, ':', 8 + 2n + 2 digits and LF or CRLF, seen whole in the block,
// is converted straight from it; a line of any other shape is left to the general path. Every
// character before the line end is a digit, so the general path would see the very same line.
// The mode is a template parameter: the default mode's loop holds none of the checks and
// counts of the others. Always inlined: as a call of its own it costs the loop a fifth more.
template <conversion_options mode>
[[gnu::always_inline]] inline usual_line convert_usual_line(const char* p, std::size_t available,
                                                            line_output out) {
    constexpr std::size_t shortest = 11;  // mark, 8 header digits, 2 checksum digits
    if (available <= shortest || p[0] != ':') return {};
    const record_header header = read_header(p);
    const std::size_t data_digits = 2 * std::size_t{header.len};
    const std::size_t body = shortest + data_digits;
    if (available <= body) return {};
    std::size_t ending = 1;  // LF
    if (p[body] != line_feed) {
        if (p[body] != carriage_return || available == body + 1 || p[body + 1] != line_feed) return {};
        ending = 2;  // CRLF
    }
    // One test for the header and the checksum digits.
    const std::uint16_t checksum = hex_pair(p + body - 2);
    if (!header.ok || (checksum & hex_invalid) != 0) return {};
    if (header.typ == data_type) {
        if (mode.strict && !strictly_placeable(header)) return {};
        // Worked out before the data is decoded, so that one value waits for it.
        const unsigned rest = mode.strict ? sum_but_data(header, checksum) : 0;
        const std::size_t written = put_data_records(p + data_column, header.len, header.address, out);
        if (written == 0) return {};
        if (mode.strict && ((data_sum(out, header.len) + rest) & 0xFF) != 0) return {};
        return {body + ending, static_cast<std::uint16_t>(written), header.address, header.len, header.typ};
    }
    if (mode.strict) return {};
    // Records of other types yield nothing, but their data digits must be digits too.
    if (first_non_hex(std::string_view(p + data_column, data_digits)) != data_digits) return {};
    return {body + ending, 0, header.address, header.len, header.typ};
}

line_output room_at(std::span<std::uint8_t> out, std::size_t written) {
    return line_output(out.data() + written, max_line_output);
}

struct usual_run {
    const char* end;  // where the first line of another shape starts
    std::size_t written = 0;
    std::uint64_t lines = 0;
    conversion_counts counts;  // checked runs: of these lines
};

// Lines of the usual shape, for as long as they come and the output has room.
// After an end-of-file record the strict rules leave every line to the general path.
template <conversion_options mode>
usual_run convert_usual_lines(const text_state& state, const char* p, const char* end,
                              std::span<std::uint8_t> out) {
    usual_run run{.end = p, .counts = {}};
    if (mode.strict && state.end_record) return run;
    while (out.size() - run.written >= min_text_output) {
        const usual_line line = convert_usual_line<mode>(run.end, static_cast<std::size_t>(end - run.end),
                                                         room_at(out, run.written));
        if (line.taken == 0) break;
        if (mode.count) run.counts.add(line.typ, line.len, line.address);
        run.end += line.taken;
        run.written += line.written;
        ++run.lines;
    }
    return run;
}

enum class line_end { open, line_feed, record_mark, ctrl_z, overlong, stray_cr };

struct gathered {
    const char* stop;  // the first character not taken
    line_end how;      // open: the block ended inside the line
};

// Appends characters to the line in state up to the end of the line or of the block,
// dropping carriage returns. What a carriage return means is known at the next character,
// which may stand in the next block: a ':' after it starts the next line (and is left for it),
// any other character but a line feed or Ctrl-Z makes it one inside the line.
gathered gather_line(text_state& state, const char* p, const char* end) {
    while (p < end) {
        const char c = *p++;
        if (c == line_feed) return {p, line_end::line_feed};
        if (c == ctrl_z) return {p, line_end::ctrl_z};
        if (c == carriage_return) {
            state.after_cr = true;
            continue;
        }
        if (state.after_cr) {
            if (c == ':') return {p - 1, line_end::record_mark};
            if (state.options.strict) return {p - 1, line_end::stray_cr};
            state.after_cr = false;
        }
        state.buffer[state.size++] = c;
        if (state.size == state.buffer.size()) return {p, line_end::overlong};
    }
    return {p, line_end::open};
}

// Under the strict rules, a carriage return inside the line; the ones before it were at its
// end or refused, so it stands right after the characters kept.
line_result stray_carriage_return(const text_state& state) {
    return {.fault = line_fault::carriage_return, .column = static_cast<std::uint16_t>(state.size + 1)};
}

// The line gathered in state, by the general path.
line_result convert_gathered_line(text_state& state, line_output room) {
    const line_result line = convert_line(std::string_view(state.buffer.data(), state.size), room,
                                          {.strict = state.options.strict, .after_end = state.end_record});
    state.size = 0;
    state.after_cr = false;
    if (line.fault != line_fault::none || !line.record) return line;
    if (line.typ == end_of_file_type) state.end_record = true;
    if (state.options.count) state.counts.add(line.typ, line.len, line.address);
    return line;
}

template <conversion_options mode>
text_result convert_lines(text_state& state, std::string_view block, std::span<std::uint8_t> out) {
    text_result result;
    const char* p = block.data();
    const char* const end = p + block.size();
    while (p < end && !state.ended && out.size() - result.written >= min_text_output) {
        if (state.size == 0 && !state.after_cr) {
            const usual_run run = convert_usual_lines<mode>(state, p, end, out.subspan(result.written));
            p = run.end;
            result.written += run.written;
            state.line += run.lines;
            if (mode.count) state.counts.add(run.counts);
            if (run.lines != 0) continue;
        }
        const line_output room = room_at(out, result.written);
        const gathered line_read = gather_line(state, p, end);
        p = line_read.stop;
        if (line_read.how == line_end::open) break;
        const line_result line = line_read.how == line_end::stray_cr ? stray_carriage_return(state)
                                                                     : convert_gathered_line(state, room);
        if (line.fault != line_fault::none) {
            result.fault = line;
            break;
        }
        result.written += line.sim_size;
        if (line_read.how == line_end::ctrl_z)
            state.ended = true;
        else
            ++state.line;
    }
    result.consumed = static_cast<std::size_t>(p - block.data());
    return result;
}

// " at 0x1000-0x112B"; where a record runs past FFFF its bytes go on at 0, which is a second
// range: " at 0xFFF0-0xFFFF and 0x0000-0x000F, wrapping at 0xFFFF".
std::string data_ranges(const conversion_counts& counts) {
    std::array<char, 64> ranges{};
    if (counts.end > 0x10000)
        std::snprintf(ranges.data(), ranges.size(), " at 0x%04X-0xFFFF and 0x0000-0x%04X, wrapping at 0xFFFF",
                      counts.lowest, counts.end - 0x10000 - 1);
    else
        std::snprintf(ranges.data(), ranges.size(), " at 0x%04X-0x%04X", counts.lowest, counts.end - 1);
    return ranges.data();
}

}  // namespace

void conversion_counts::add_split(std::uint8_t len) {
    sim_records += (len + sim_max_data - 1) / sim_max_data - 1;
    ++split_records;
}

void conversion_counts::add(const conversion_counts& more) {
    sim_records += more.sim_records;
    split_records += more.split_records;
    data_bytes += more.data_bytes;
    other_records += more.other_records;
    lowest = std::min(lowest, more.lowest);
    end = std::max(end, more.end);
}

std::string describe(const conversion_counts& counts) {
    const auto number = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + (n == 1 ? one : many);
    };
    std::string text = number(counts.sim_records, " SIM record (", " SIM records (") +
                       number(counts.split_records, " data record split), ", " data records split), ") +
                       number(counts.data_bytes, " data byte", " data bytes");
    if (counts.data_bytes != 0) text += data_ranges(counts);
    return text + ", " +
           number(counts.other_records, " record of another type skipped", " records of other types skipped");
}

text_result convert_text(text_state& state, std::string_view block, std::span<std::uint8_t> out) {
    constexpr conversion_options strict_counted{.strict = true, .count = true};
    constexpr conversion_options strict{.strict = true};
    constexpr conversion_options counted{.count = true};
    if (state.options == strict_counted) return convert_lines<strict_counted>(state, block, out);
    if (state.options == strict) return convert_lines<strict>(state, block, out);
    if (state.options == counted) return convert_lines<counted>(state, block, out);
    return convert_lines<conversion_options{}>(state, block, out);
}

text_result finish_text(text_state& state, line_output out) {
    text_result result;
    if (!state.ended) {
        const bool open_line = state.size != 0;
        const line_result line = convert_gathered_line(state, out);
        state.ended = true;
        if (line.fault != line_fault::none) {
            result.fault = line;
            return result;
        }
        result.written = line.sim_size;
        if (!open_line && state.line > 1) --state.line;  // the text ended with a line feed
    }
    if (state.options.strict && !state.end_record) result.fault = {.fault = line_fault::no_end_of_file};
    return result;
}

}  // namespace ihex2sim
