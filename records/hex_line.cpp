#include "records/hex_line.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "records/hex_digits.hpp"
#include "records/line_pieces.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t count_column = 1;
constexpr std::size_t address_column = 3;
constexpr std::size_t type_column = 7;
constexpr std::size_t checksum_digits = 2;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
}

// The column after the data digits of a record of len bytes: its checksum's.
std::size_t data_end(std::uint8_t len) { return data_column + 2 * std::size_t{len}; }

hex_field field_at(std::size_t column, std::size_t checksum_column) {
    if (column < address_column) return hex_field::byte_count;
    if (column < type_column) return hex_field::address;
    if (column < data_column) return hex_field::record_type;
    return column < checksum_column ? hex_field::data : hex_field::checksum;
}

line_result with_header(line_result result, const record_header& header) {
    result.record = true;
    result.len = header.len;
    result.typ = header.typ;
    result.address = header.address;
    return result;
}

// The fault of a line whose digits in columns [from, to) did not all decode: the first
// character there that is not a digit, or else the line is too short for them.
line_result digit_fault(std::string_view buffer, std::size_t from, std::size_t to, line_fault short_fault,
                        std::size_t checksum_column = max_line_length) {
    const std::size_t end = std::min(to, buffer.size());
    const std::size_t bad = from + first_non_hex(buffer.substr(from, end - from));
    line_result result;
    if (bad < end) {
        result.fault = line_fault::bad_digit;
        result.field = field_at(bad, checksum_column);
        result.column = static_cast<std::uint16_t>(bad + 1);
        result.found = buffer[bad];
    } else {
        result.fault = short_fault;
        result.column = static_cast<std::uint16_t>(buffer.size());
    }
    return result;
}

line_result fault_at(line_fault fault, std::string_view buffer, std::size_t column) {
    return {.fault = fault, .column = static_cast<std::uint16_t>(column + 1), .found = buffer[column]};
}

// The value of an extended address record: its two data bytes, high byte first.
std::uint16_t address_value(const char* line) {
    return static_cast<std::uint16_t>(hex_pair(line + data_column) << 8 | hex_pair(line + data_column + 2));
}

// The byte count each record type but data (any count) needs.
std::uint8_t count_for_type(std::uint8_t typ) {
    switch (typ) {
        case 0x01: return 0;  // end of file
        case 0x02:            // extended segment address
        case 0x04: return 2;  // extended linear address
        default: return 4;    // start segment (03) and start linear (05) address
    }
}

// Whether a data record after an extended segment address runs past the segment's offset
// FFFF: an 8086 wraps its last bytes round to the segment's start, where they are placed on.
bool runs_past_segment(const record_header& header, line_rules rules) {
    return rules.segment && std::size_t{header.address} + header.len > 0x10000;
}

// The faults the strict rules add once the header has been read: the whole record, digit by
// digit, its checksum, a known type with its byte count, and an address the 16-bit SIM format
// can place; with a base, the window takes the place of the rule of base 0, and a record may
// run past its address FFFF into the next 64 KiB as linear addresses do, but not past a
// segment's, whose offset an 8086 wraps round to 0000.
line_result strict_fault(std::string_view buffer, const record_header& header, line_rules rules) {
    const std::size_t checksum_column = data_end(header.len);
    const std::size_t record_end = checksum_column + checksum_digits;
    if (buffer.size() < record_end) {
        const line_fault short_fault =
            buffer.size() < checksum_column ? line_fault::short_data : line_fault::short_checksum;
        return digit_fault(buffer, data_column, record_end, short_fault, checksum_column);
    }
    // One pass over the pairs sums the bytes and sees whether every character was a digit.
    unsigned sum = 0;
    unsigned seen = 0;
    for (std::size_t column = count_column; column < record_end; column += 2) {
        const std::uint16_t pair = hex_pair(buffer.data() + column);
        sum += pair;
        seen |= pair;
    }
    if ((seen & hex_invalid) != 0)
        return digit_fault(buffer, data_column, record_end, line_fault::short_data, checksum_column);
    if (buffer.size() > record_end) return fault_at(line_fault::after_checksum, buffer, record_end);
    const auto checksum = static_cast<std::uint8_t>(hex_pair(buffer.data() + checksum_column));
    if ((sum & 0xFF) != 0)
        return {.fault = line_fault::bad_checksum,
                .checksum = checksum,
                .needed = static_cast<std::uint8_t>(checksum - sum)};
    if (header.typ > last_known_type) return {.fault = line_fault::unknown_type};
    if (header.typ != data_type && header.len != count_for_type(header.typ))
        return {.fault = line_fault::wrong_byte_count, .needed = count_for_type(header.typ)};
    if (header.typ >= 0x02 && header.address != 0) return {.fault = line_fault::address_field};
    if (!rules.based && is_extended_address(header.typ)) {
        const std::uint16_t base = address_value(buffer.data());
        if (base != 0) return {.fault = line_fault::address_base, .base = base};
    }
    if (header.typ == data_type && !rules.based && std::size_t{header.address} + header.len > 0x10000)
        return {.fault = line_fault::past_64k};
    if (header.typ == data_type && runs_past_segment(header, rules))
        return {.fault = line_fault::past_segment};
    return {};
}

// With a base, an extended address record must give its value: a byte count of 2 and four
// digits.
line_result extended_address(std::string_view buffer, const record_header& header) {
    constexpr std::uint8_t value_bytes = 2;
    if (header.len != value_bytes) return {.fault = line_fault::wrong_byte_count, .needed = value_bytes};
    if (buffer.size() < data_end(value_bytes) ||
        first_non_hex(buffer.substr(data_column, 2 * value_bytes)) != 2 * value_bytes)
        return digit_fault(buffer, data_column, data_end(value_bytes), line_fault::short_data);
    return {.base = address_value(buffer.data())};
}

struct window_place {
    bool inside = false;
    std::uint16_t sim_address = 0;  // inside: the distance of the first byte kept from the window's start
    std::uint64_t outside = 0;      // not inside: the first address of the record's bytes outside
    std::uint8_t skipped = 0;       // clip: the bytes before the window
    std::uint8_t kept = 0;          // inside: the bytes in the window
};

// Where a data record lands with a base: its bytes go on from the extended base plus its
// address, never wrapping, and all of them must lie in the window; when clipped, the part in
// the window is kept. A record without bytes must start inside it, as it needs a SIM address
// too.
window_place place_in_window(const record_header& header, line_rules rules) {
    const std::uint64_t start = std::uint64_t{rules.extended} + header.address;
    const std::uint64_t end = start + header.len;
    const std::uint64_t window_end = std::uint64_t{rules.window} + window_size_minus_one + 1;
    if (rules.clip) {
        const std::uint64_t from = std::clamp<std::uint64_t>(start, rules.window, window_end);
        const std::uint64_t to = std::clamp<std::uint64_t>(end, rules.window, window_end);
        const bool empty_inside = header.len == 0 && start >= rules.window && start < window_end;
        if (from == to && !empty_inside) return {.outside = start};
        return {.inside = true,
                .sim_address = static_cast<std::uint16_t>(from - rules.window),
                .skipped = static_cast<std::uint8_t>(from - start),
                .kept = static_cast<std::uint8_t>(to - from)};
    }
    if (start < rules.window || start >= window_end) return {.outside = start};
    if (end > window_end) return {.outside = window_end};
    return {
        .inside = true, .sim_address = static_cast<std::uint16_t>(start - rules.window), .kept = header.len};
}

// A data record with a base: its SIM records, or the fault of a record outside the window;
// clipped, the bytes outside are dropped (all of them, for a record wholly outside) and said.
// A record that runs past its segment is refused wherever it would land: an 8086 wraps its last
// bytes round to the segment's start, so placing them straight on is wrong and either place a
// guess. A record that runs past 0xFFFFFFFF is refused too: its last bytes have no address.
line_result placed_data_records(std::string_view buffer, const record_header& header, line_rules rules,
                                line_output outbuffer) {
    const char* digits = buffer.data() + data_column;
    if (rules.clip && first_non_hex(std::string_view(digits, 2 * std::size_t{header.len})) != 2 * header.len)
        return digit_fault(buffer, data_column, data_end(header.len), line_fault::short_data);
    const std::uint64_t start = std::uint64_t{rules.extended} + header.address;
    if (runs_past_segment(header, rules)) return {.fault = line_fault::past_segment};
    if (start + header.len > address_space_end) return {.fault = line_fault::past_32_bits, .start = start};
    const window_place place = place_in_window(header, rules);
    if (!place.inside) {
        if (!rules.clip)
            return {.fault = line_fault::outside_base, .window = rules.window, .outside = place.outside};
        return {.dropped_before = header.len, .dropped = true, .start = start};
    }
    const std::size_t size = put_data_records(digits + 2 * std::size_t{place.skipped}, place.kept,
                                              place.sim_address, outbuffer, rules.max_record);
    if (size == 0) return digit_fault(buffer, data_column, data_end(header.len), line_fault::short_data);
    return {.sim_size = static_cast<std::uint16_t>(size),
            .dropped_before = place.skipped,
            .dropped_after = static_cast<std::uint8_t>(header.len - place.skipped - place.kept),
            .start = start};
}

std::string quote(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') return "'\\t'";
    if (c == '\'' || c == '\\') return std::string("'\\") + c + "'";
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "'\\x%02x'", byte);
    return text.data();
}

// "0x10", "0x0001": numbers in messages are written as Intel HEX spells them.
std::string hex_number(unsigned value, int digits) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%0*X", digits, value);
    return text.data();
}

// "0x08010000": an address of the 32-bit space, or one past it where a record runs beyond.
std::string address_number(std::uint64_t value) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "0x%08llX", static_cast<unsigned long long>(value));
    return text.data();
}

// "byte count 0x10 (16 bytes)": the field as written and what it means.
std::string byte_count(std::uint8_t len) {
    return "byte count " + hex_number(len, 2) + " (" + std::to_string(len) +
           (len == 1 ? " byte)" : " bytes)");
}

std::string record_type(std::uint8_t typ) {
    static constexpr std::array<const char*, last_known_type + 1> names = {"data",
                                                                           "end of file",
                                                                           "extended segment address",
                                                                           "start segment address",
                                                                           "extended linear address",
                                                                           "start linear address"};
    std::array<char, 4> number{};
    std::snprintf(number.data(), number.size(), "%02X", typ);
    const std::string type = std::string("record type ") + number.data();
    return typ <= last_known_type ? type + " (" + names[typ] + ")" : type;
}

const char* field_name(hex_field field) {
    switch (field) {
        case hex_field::byte_count: return "the byte count";
        case hex_field::address: return "the address";
        case hex_field::record_type: return "the record type";
        case hex_field::data: return "the data";
        case hex_field::checksum: return "the checksum";
    }
    return "";
}

// Where text goes on after a UTF-8 byte order mark and blank lines, if anywhere.
std::size_t after_blank_start(std::string_view text) {
    const std::size_t from = text.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
    return text.find_first_not_of(" \t\v\f\r\n", from);
}

// The header's eight digits after the record mark at mark, or as many as the text holds.
std::string_view header_digits(std::string_view text, std::size_t mark) {
    return text.substr(mark + 1, data_column - 1);
}

}  // namespace

std::size_t put_split_records(const char* digits, std::uint8_t len, std::uint16_t address,
                              line_output outbuffer, std::uint8_t max_record) {
    std::size_t done = 0;
    std::size_t written = 0;
    bool digits_ok = true;
    do {
        const std::size_t chunk = std::min<std::size_t>(max_record, len - done);
        const std::span<std::uint8_t> record = outbuffer.subspan(written, sim_record_size(chunk));
        digits_ok &= decode_hex(digits + 2 * done, record.subspan(sim_header_size, chunk));
        written += frame_sim_record(record, static_cast<std::uint16_t>(address + done), chunk);
        done += chunk;
    } while (done < len);
    return digits_ok ? written : 0;
}

line_result convert_line(std::string_view buffer, line_output outbuffer, line_rules rules) {
    if (buffer.size() > max_line_length) return {.fault = line_fault::too_long};
    if (buffer.starts_with(byte_order_mark)) return {.fault = line_fault::byte_order_mark};
    if (is_blank(buffer)) return {};
    if (rules.strict && rules.after_end) return {.fault = line_fault::after_end_of_file};
    if (rules.strict && buffer[0] != ':') return fault_at(line_fault::no_record_mark, buffer, 0);
    if (buffer.size() < data_column)
        return digit_fault(buffer, count_column, data_column, line_fault::short_header);
    const record_header header = read_header(buffer.data());
    if (!header.ok) return digit_fault(buffer, count_column, data_column, line_fault::short_header);
    // A record mark where the checksum stands, or right after it: a second record, which the
    // checksum's columns (not examined by default) would otherwise swallow.
    const std::size_t record_end = data_end(header.len) + checksum_digits;
    const std::size_t joined = buffer.find(':', data_end(header.len));
    if (joined <= record_end) return with_header(fault_at(line_fault::second_record, buffer, joined), header);
    if (rules.strict) {
        const line_result fault = strict_fault(buffer, header, rules);
        if (fault.fault != line_fault::none) return with_header(fault, header);
    }
    if (rules.based && is_extended_address(header.typ))
        return with_header(extended_address(buffer, header), header);
    if (header.typ != data_type) return with_header({}, header);
    if (buffer.size() < data_end(header.len))
        return with_header(digit_fault(buffer, data_column, data_end(header.len), line_fault::short_data),
                           header);
    if (rules.based) return with_header(placed_data_records(buffer, header, rules, outbuffer), header);
    const std::size_t size = put_data_records(buffer.data() + data_column, header.len, header.address,
                                              outbuffer, rules.max_record);
    if (size == 0)
        return with_header(digit_fault(buffer, data_column, data_end(header.len), line_fault::short_data),
                           header);
    return with_header({.sim_size = static_cast<std::uint16_t>(size)}, header);
}

bool begins_as_intel_hex(std::string_view text) {
    const std::size_t mark = after_blank_start(text);
    if (mark == std::string_view::npos || text[mark] != ':') return false;
    const std::string_view digits = header_digits(text, mark);
    return digits.size() >= 2 && first_non_hex(digits) == digits.size();
}

bool intel_hex_start_open(std::string_view text) {
    const std::size_t mark = after_blank_start(text);
    if (mark == std::string_view::npos) return true;
    const std::string_view digits = header_digits(text, mark);
    return text[mark] == ':' && digits.size() < data_column - 1 && first_non_hex(digits) == digits.size();
}

std::string describe(const line_result& result) {
    switch (result.fault) {
        case line_fault::none: return "";
        case line_fault::too_long:
            return "line is longer than " + std::to_string(max_line_length) + " characters";
        case line_fault::byte_order_mark:
            return "line starts with a UTF-8 byte order mark (EF BB BF); save the file without it";
        case line_fault::bad_digit:
            return "found " + quote(result.found) + " at column " + std::to_string(result.column) +
                   ", expected a hexadecimal digit of " + field_name(result.field);
        case line_fault::short_header:
            return "line too short: a record needs at least " + std::to_string(data_column) +
                   " characters, found " + std::to_string(result.column);
        case line_fault::short_data:
            return "line too short: " + byte_count(result.len) + " needs " +
                   std::to_string(2 * std::size_t{result.len}) + " data digits, found " +
                   std::to_string(result.column - data_column);
        case line_fault::second_record:
            return "found ':' at column " + std::to_string(result.column) +
                   (result.column <= data_end(result.len) + checksum_digits ? " in the checksum"
                                                                            : " after the checksum") +
                   ": a second record on this line; put each record on a line of its own";
        case line_fault::no_record_mark:
            return "found " + quote(result.found) + " at column 1, expected the record mark ':'";
        case line_fault::short_checksum:
            return "line too short: the checksum needs 2 digits after the data, found " +
                   std::to_string(result.column - data_end(result.len));
        case line_fault::after_checksum:
            return "found " + quote(result.found) + " at column " + std::to_string(result.column) +
                   " after the checksum, expected the end of the line";
        case line_fault::bad_checksum:
            return "wrong checksum: found " + hex_number(result.checksum, 2) + ", the record needs " +
                   hex_number(result.needed, 2);
        case line_fault::unknown_type:
            return "unknown " + record_type(result.typ) + ": known types are 00 to 05";
        case line_fault::wrong_byte_count:
            return record_type(result.typ) + " needs " + byte_count(result.needed) + ", found " +
                   byte_count(result.len);
        case line_fault::address_field:
            return record_type(result.typ) + " needs the address field 0x0000, found " +
                   hex_number(result.address, 4);
        case line_fault::address_base:
            return result.typ == 0x02 ? "extended segment address " + hex_number(result.base, 4) +
                                            " sets base " + hex_number(unsigned{result.base} << 4, 5) +
                                            "; the 16-bit SIM format takes base 0 only without --base"
                                      : "extended linear address " + hex_number(result.base, 4) +
                                            " sets base " + hex_number(unsigned{result.base} << 16, 8) +
                                            "; the 16-bit SIM format takes base 0 only without --base";
        case line_fault::past_64k:
            return "data record at address " + hex_number(result.address, 4) + " with " +
                   byte_count(result.len) + " runs past address 0xFFFF, beyond the 16-bit SIM format";
        case line_fault::past_segment:
            return "data record at address " + hex_number(result.address, 4) + " with " +
                   byte_count(result.len) +
                   " runs past offset 0xFFFF of its extended segment, which an 8086 wraps round to 0x0000";
        case line_fault::past_32_bits:
            return "data record at " + address_number(result.start) + " with " + byte_count(result.len) +
                   " runs past address 0xFFFFFFFF, the end of the 32-bit address space; end the data at "
                   "0xFFFFFFFF or set a lower extended address";
        case line_fault::after_end_of_file:
            return "record after the end-of-file record; only blank lines may follow it";
        case line_fault::no_end_of_file:
            return "no end-of-file record (:00000001FF) at the end: the file may be cut short";
        case line_fault::carriage_return:
            return "found a carriage return at column " + std::to_string(result.column) +
                   " inside the line; a carriage return may only end a line";
        case line_fault::written_twice:
            return "data at " +
                   (result.based ? address_number(result.outside) + " (SIM address " +
                                       hex_number(result.address, 4) + ")"
                                 : hex_number(result.address, 4)) +
                   " was already written by line " + std::to_string(result.earlier) +
                   "; under --strict each address is written once";
        case line_fault::outside_base:
            return "data at " + address_number(result.outside) + " lies outside --base " +
                   address_number(result.window) + ".." +
                   address_number(result.window + window_size_minus_one);
    }
    return "";
}

}  // namespace ihex2sim
