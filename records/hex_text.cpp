#include "records/hex_text.hpp"

#include "records/hex_digits.hpp"

namespace ihex2sim {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char ctrl_z = '\x1a';

// A line of the usual shape, ':', 8 + 2n + 2 digits and LF or CRLF, seen whole in the block,
// is converted straight from it; returns the bytes taken with the line end, or 0 for a line of
// any other shape, which the general path then takes. Every character before the line end is
// a digit, so the general path would see the very same line.
std::size_t convert_usual_line(const char* p, const char* end, line_output out,
                               line_result& result) {
    constexpr std::size_t shortest = 11;  // mark, 8 header digits, 2 checksum digits
    const auto available = static_cast<std::size_t>(end - p);
    if (available <= shortest || p[0] != ':') return 0;
    const std::uint16_t len = hex_pair(p + 1);
    if (len & hex_invalid) return 0;
    const std::size_t data_digits = 2 * std::size_t{len};
    const std::size_t body = shortest + data_digits;
    if (available <= body) return 0;
    std::size_t line_end = 0;
    if (p[body] == line_feed) line_end = 1;
    if (p[body] == carriage_return && available > body + 1 && p[body + 1] == line_feed) line_end = 2;
    if (line_end == 0 || !is_hex_digit(p[body - 2]) || !is_hex_digit(p[body - 1])) return 0;
    result = convert_line(std::string_view(p, body), out);
    if (result.fault != line_fault::none) return 0;
    // Records of other types yield nothing, and their data digits were not looked at.
    const bool data_record = result.sim_size != 0;
    if (!data_record && first_non_hex(std::string_view(p + 9, data_digits)) != data_digits) return 0;
    return body + line_end;
}

enum class line_end { open, line_feed, ctrl_z, overlong };

// Appends characters to the line in state up to the end of the line or of the block,
// dropping carriage returns; returns where it stopped.
const char* gather_line(text_state& state, const char* p, const char* end, line_end& how) {
    while (p < end) {
        const char c = *p++;
        if (c == line_feed) {
            how = line_end::line_feed;
            return p;
        }
        if (c == ctrl_z) {
            how = line_end::ctrl_z;
            return p;
        }
        if (c == carriage_return) continue;
        state.buffer[state.size++] = c;
        if (state.size == state.buffer.size()) {
            how = line_end::overlong;
            return p;
        }
    }
    how = line_end::open;
    return p;
}

line_output room_at(std::span<std::uint8_t> out, std::size_t written) {
    return line_output(out.data() + written, max_line_output);
}

}  // namespace

text_result convert_text(text_state& state, std::string_view block, std::span<std::uint8_t> out) {
    text_result result;
    const char* p = block.data();
    const char* const end = p + block.size();
    while (p < end && !state.ended && out.size() - result.written >= min_text_output) {
        const line_output room = room_at(out, result.written);
        line_result line;
        if (state.size == 0) {
            if (const std::size_t taken = convert_usual_line(p, end, room, line)) {
                p += taken;
                result.written += line.sim_size;
                ++state.line;
                continue;
            }
        }
        line_end how = line_end::open;
        p = gather_line(state, p, end, how);
        if (how == line_end::open) break;
        line = convert_line(std::string_view(state.buffer.data(), state.size), room);
        state.size = 0;
        if (line.fault != line_fault::none) {
            result.fault = line;
            break;
        }
        result.written += line.sim_size;
        if (how == line_end::ctrl_z)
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
