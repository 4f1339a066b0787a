#include "records/hex_line.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "records/hex_digits.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t count_column = 1;
constexpr std::size_t address_column = 3;
constexpr std::size_t type_column = 7;

bool is_blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; });
}

hex_field field_at(std::size_t column) {
    if (column < address_column) return hex_field::byte_count;
    if (column < type_column) return hex_field::address;
    if (column < data_column) return hex_field::record_type;
    return hex_field::data;
}

// The fault of a line whose digits in columns [from, to) did not all decode: the first
// character there that is not a digit, or else the line is too short for them.
line_result digit_fault(std::string_view buffer, std::size_t from, std::size_t to, line_fault short_fault) {
    const std::size_t end = std::min(to, buffer.size());
    const std::size_t bad = from + first_non_hex(buffer.substr(from, end - from));
    line_result result;
    if (bad < end) {
        result.fault = line_fault::bad_digit;
        result.field = field_at(bad);
        result.column = static_cast<std::uint16_t>(bad + 1);
        result.found = buffer[bad];
    } else {
        result.fault = short_fault;
        result.column = static_cast<std::uint16_t>(buffer.size());
    }
    return result;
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

const char* field_name(hex_field field) {
    switch (field) {
        case hex_field::byte_count: return "the byte count";
        case hex_field::address: return "the address";
        case hex_field::record_type: return "the record type";
        case hex_field::data: return "the data";
    }
    return "";
}

}  // namespace

std::size_t put_split_records(const char* digits, std::uint8_t len, std::uint16_t address,
                              line_output outbuffer) {
    std::size_t done = 0;
    std::size_t written = 0;
    bool digits_ok = true;
    do {
        const std::size_t chunk = std::min<std::size_t>(sim_max_data, len - done);
        const std::span<std::uint8_t> record = outbuffer.subspan(written, sim_record_size(chunk));
        digits_ok &= decode_hex(digits + 2 * done, record.subspan(sim_header_size, chunk));
        written += frame_sim_record(record, static_cast<std::uint16_t>(address + done), chunk);
        done += chunk;
    } while (done < len);
    return digits_ok ? written : 0;
}

line_result convert_line(std::string_view buffer, line_output outbuffer) {
    if (buffer.size() > max_line_length) return {.fault = line_fault::too_long};
    if (is_blank(buffer)) return {};
    if (buffer.size() < data_column)
        return digit_fault(buffer, count_column, data_column, line_fault::short_header);
    const record_header header = read_header(buffer.data());
    if (!header.ok) return digit_fault(buffer, count_column, data_column, line_fault::short_header);
    if (header.typ != 0) return {};
    const std::size_t data_end = data_column + 2 * std::size_t{header.len};
    if (buffer.size() < data_end) {
        line_result result = digit_fault(buffer, data_column, data_end, line_fault::short_data);
        result.len = header.len;
        return result;
    }
    const std::size_t size =
        put_data_records(buffer.data() + data_column, header.len, header.address, outbuffer);
    if (size == 0) return digit_fault(buffer, data_column, data_end, line_fault::short_data);
    return {.sim_size = static_cast<std::uint16_t>(size)};
}

std::string describe(const line_result& result) {
    switch (result.fault) {
        case line_fault::none: return "";
        case line_fault::too_long:
            return "line is longer than " + std::to_string(max_line_length) + " characters";
        case line_fault::bad_digit:
            return "found " + quote(result.found) + " at column " + std::to_string(result.column) +
                   ", expected a hexadecimal digit of " + field_name(result.field);
        case line_fault::short_header:
            return "line too short: a record needs at least " + std::to_string(data_column) +
                   " characters, found " + std::to_string(result.column);
        case line_fault::short_data: {
            const std::size_t digits = result.column - data_column;
            std::array<char, 3> count{};
            std::snprintf(count.data(), count.size(), "%02X", result.len);
            return std::string("line too short: byte count ") + count.data() + " needs " +
                   std::to_string(2 * std::size_t{result.len}) + " data digits, found " +
                   std::to_string(digits);
        }
    }
    return "";
}

}  // namespace ihex2sim
