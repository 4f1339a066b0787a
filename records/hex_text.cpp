#include "records/hex_text.hpp"

#include "records/hex_digits.hpp"

namespace ihex2sim {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char ctrl_z = '\x1a';

struct usual_line {
    std::size_t taken = 0;  // bytes of the block with the line end; 0: not of the usual shape
    std::size_t written = 0;
};

// A line of the usual shape, ':', 8 + 2n + 2 digits and LF or CRLF, seen whole in the block,
// is converted straight from it; a line of any other shape is left to the general path. Every
// character before the line end is a digit, so the general path would see the very same line.
usual_line convert_usual_line(const char* p, std::size_t available, line_output out) {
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
    if (!header.ok || (hex_pair(p + body - 2) & hex_invalid) != 0) return {};
    if (header.typ == 0) {
        const std::size_t written = put_data_records(p + data_column, header.len, header.address, out);
        return written == 0 ? usual_line{} : usual_line{body + ending, written};
    }
    // Records of other types yield nothing, but their data digits must be digits too.
    if (first_non_hex(std::string_view(p + data_column, data_digits)) != data_digits) return {};
    return {body + ending, 0};
}

line_output room_at(std::span<std::uint8_t> out, std::size_t written) {
    return line_output(out.data() + written, max_line_output);
}

struct usual_run {
    const char* end;  // where the first line of another shape starts
    std::size_t written = 0;
    std::uint64_t lines = 0;
};

// Lines of the usual shape, for as long as they come and the output has room.
usual_run convert_usual_lines(const char* p, const char* end, std::span<std::uint8_t> out) {
    usual_run run{p};
    while (out.size() - run.written >= min_text_output) {
        const usual_line line =
            convert_usual_line(run.end, static_cast<std::size_t>(end - run.end), room_at(out, run.written));
        if (line.taken == 0) break;
        run.end += line.taken;
        run.written += line.written;
        ++run.lines;
    }
    return run;
}

enum class line_end { open, line_feed, ctrl_z, overlong };

struct gathered {
    const char* stop;  // the first character not taken
    line_end how;      // open: the block ended inside the line
};

// Appends characters to the line in state up to the end of the line or of the block,
// dropping carriage returns.
gathered gather_line(text_state& state, const char* p, const char* end) {
    while (p < end) {
        const char c = *p++;
        if (c == line_feed) return {p, line_end::line_feed};
        if (c == ctrl_z) return {p, line_end::ctrl_z};
        if (c == carriage_return) continue;
        state.buffer[state.size++] = c;
        if (state.size == state.buffer.size()) return {p, line_end::overlong};
    }
    return {p, line_end::open};
}

}  // namespace

text_result convert_text(text_state& state, std::string_view block, std::span<std::uint8_t> out) {
    text_result result;
    const char* p = block.data();
    const char* const end = p + block.size();
    while (p < end && !state.ended && out.size() - result.written >= min_text_output) {
        if (state.size == 0) {
            const usual_run run = convert_usual_lines(p, end, out.subspan(result.written));
            p = run.end;
            result.written += run.written;
            state.line += run.lines;
            if (run.lines != 0) continue;
        }
        const line_output room = room_at(out, result.written);
        const gathered line_read = gather_line(state, p, end);
        p = line_read.stop;
        if (line_read.how == line_end::open) break;
        const line_result line = convert_line(std::string_view(state.buffer.data(), state.size), room);
        state.size = 0;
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

text_result finish_text(text_state& state, line_output out) {
    text_result result;
    if (state.ended) return result;
    const line_result line = convert_line(std::string_view(state.buffer.data(), state.size), out);
    state.size = 0;
    state.ended = true;
    if (line.fault != line_fault::none)
        result.fault = line;
    else
        result.written = line.sim_size;
    return result;
}

}  // namespace ihex2sim
