#include "records/input_kind.hpp"

#include <algorithm>
#include <array>

#include "records/hex_digits.hpp"
#include "records/hex_line.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t header_end = 9;  // the mark and eight header digits

std::uint8_t byte_at(std::string_view text, std::size_t at) {
    return at < text.size() ? static_cast<std::uint8_t>(text[at]) : 0;
}

bool is_ascii_character(std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// A UTF-16 or UTF-32 start: its byte order mark, or NULs between two ASCII characters as the
// code units of ":0" stand, little or big endian.
input_kind wide_text(std::string_view s) {
    if (s.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
        s.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return input_kind::utf32;
    if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) return input_kind::utf16;
    if (s.size() < 8) return input_kind::as_expected;
    const auto zero = [&](std::size_t from, std::size_t to) {
        return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from),
                           s.begin() + static_cast<std::ptrdiff_t>(to), [](char c) { return c == '\0'; });
    };
    const auto ascii = [&](std::size_t at) { return is_ascii_character(byte_at(s, at)); };
    if ((ascii(0) && zero(1, 4) && ascii(4) && zero(5, 8)) ||
        (zero(0, 3) && ascii(3) && zero(4, 7) && ascii(7)))
        return input_kind::utf32;
    if ((ascii(0) && zero(1, 2) && ascii(2) && zero(3, 4)) ||
        (zero(0, 1) && ascii(1) && zero(2, 3) && ascii(3)))
        return input_kind::utf16;
    return input_kind::as_expected;
}

// A SIM file: a record's lead 00, count and tag 42 with its trailer FF FF FF where the count
// puts it, or the end marker alone.
bool is_sim_start(std::string_view s) {
    if (s.size() == 2) return byte_at(s, 0) == 0 && byte_at(s, 1) == 0;
    const std::size_t count = byte_at(s, 1);
    if (byte_at(s, 0) != 0 || count < 3 || byte_at(s, 2) != 0x42 || s.size() < count + 5) return false;
    return s.substr(count + 2, 3) == "\xFF\xFF\xFF";
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\v\f") == std::string_view::npos; }

// The first line that is not blank, as the text rules give it to the conversion: carriage
// returns dropped (one before a ':' ends the line), up to a line feed or a Ctrl-Z, which ends
// the text; after a UTF-8 byte order mark at the start, which the conversion refuses anyway.
struct first_line {
    std::array<char, max_line_length + 1> text{};
    std::size_t size = 0;
    std::string_view view() const { return {text.data(), size}; }
};

first_line first_record_line(std::string_view s) {
    if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
    first_line line;
    bool after_cr = false;
    for (const char c : s) {
        const bool record_mark_after_cr = after_cr && c == ':';
        if (c == '\n' || c == '\x1a' || record_mark_after_cr) {
            if (!is_blank(line.view())) return line;
            line.size = 0;
            after_cr = false;
            if (c == '\x1a') return line;
            if (record_mark_after_cr) line.text[line.size++] = c;
            continue;
        }
        if (c == '\r') {
            after_cr = true;
            continue;
        }
        after_cr = false;
        line.text[line.size++] = c;
        if (line.size == line.text.size()) break;
    }
    return line;
}

std::string_view without_trailing_blanks(std::string_view line) {
    const std::size_t end = line.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1);
}

// S, a record type digit, then hexadecimal digits: the count and as many bytes as it says.
bool is_s_record(std::string_view line) {
    line = without_trailing_blanks(line);  // carriage returns are dropped already
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') return false;
    if (first_non_hex(line.substr(2)) != line.size() - 2) return false;
    return line.size() == 4 + 2 * std::size_t{hex_pair(line.data() + 2)};
}

// The default mode refuses the line: too long, too short, or its header not all digits.
bool refused_by_default(std::string_view line) {
    if (line.size() > max_line_length || line.size() < header_end) return true;
    return first_non_hex(line.substr(1, header_end - 1)) != header_end - 1;
}

// A byte no text holds: a control character but the blanks, or bytes that are not UTF-8.
bool holds_binary(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(line[i]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t' && byte != '\v' && byte != '\f' && byte != '\r') || byte == 0x7F)
                return true;
            continue;
        }
        const std::size_t follow = byte >= 0xF0 && byte < 0xF5 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC2 ? 1 : 0;
        if (follow == 0 || byte >= 0xF5) return true;
        for (std::size_t k = 1; k <= follow; ++k)
            if (i + k < line.size() && (byte_at(line, i + k) & 0xC0) != 0x80) return true;
        i += follow;
    }
    return false;
}

// A line of the start, up to a Ctrl-Z, that begins with ':': a file of S-record header lines
// and Intel HEX records, which the default mode has always converted.
bool holds_record_mark_line(std::string_view start) {
    start = start.substr(0, start.find('\x1a'));
    return start.find("\n:") != std::string_view::npos || start.find("\r:") != std::string_view::npos;
}

}  // namespace

bool input_start_complete(std::string_view start) {
    if (start.size() >= input_start_size) return true;
    if (start.empty()) return false;
    if (start[0] == '\0' && start.size() < std::size_t{byte_at(start, 1)} + 5) return false;
    const std::size_t content = start.find_first_not_of(" \t\v\f\r\n");
    return content != std::string_view::npos &&
           start.find_first_of("\n\x1a", content) != std::string_view::npos;
}

input_kind classify_hex_input(std::string_view start) {
    if (const input_kind wide = wide_text(start); wide != input_kind::as_expected) return wide;
    if (start.starts_with("\x7F"
                          "ELF"))
        return input_kind::elf;
    if (is_sim_start(start)) return input_kind::sim;
    const first_line first = first_record_line(start);
    const std::string_view line = first.view();
    if (is_s_record(line))
        return holds_record_mark_line(start) ? input_kind::as_expected : input_kind::motorola;
    if (refused_by_default(line) && holds_binary(line)) return input_kind::binary;
    return input_kind::as_expected;
}

input_kind classify_sim_input(std::string_view start) {
    if (start.empty() || start[0] == '\0') return input_kind::as_expected;
    if (start.starts_with("\x7F"
                          "ELF"))
        return input_kind::elf;
    if (begins_as_intel_hex(start)) return input_kind::intel_hex;
    const first_line first = first_record_line(start);
    if (!is_blank(first.view()) && !holds_binary(first.view())) return input_kind::text;
    return input_kind::as_expected;
}

}  // namespace ihex2sim
