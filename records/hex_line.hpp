// One Intel HEX line in, SIM records or a fault out. Touches no file and no global state.
//
// A line is read by fixed columns: 0 the record mark (not examined), 1-2 the byte count n,
// 3-6 the address, 7-8 the record type, then for type 00 the 2n data digits. Whatever follows
// the data (the checksum, trailing text) is not examined, and only type 00 yields records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/hex_digits.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim {

// The column of the first data digit: after the mark and the 8 header digits.
inline constexpr std::size_t data_column = 9;

// Longest line accepted, without its line end.
inline constexpr std::size_t max_line_length = 1024;

// A data record of n bytes becomes SIM records of at most sim_max_data bytes each, so the
// largest count, 255, gives four records (72 + 72 + 72 + 39).
inline constexpr std::size_t max_line_output = 255 + 4 * sim_record_size(0);

using line_output = std::span<std::uint8_t, max_line_output>;

enum class line_fault : std::uint8_t { none, too_long, bad_digit, short_header, short_data };

enum class hex_field : std::uint8_t { byte_count, address, record_type, data };

struct line_result {
    line_fault fault = line_fault::none;
    std::uint16_t sim_size = 0;               // bytes of SIM records put at the start of the output
    hex_field field = hex_field::byte_count;  // bad_digit: the field that holds the character
    std::uint16_t column = 0;                 // bad_digit: 1-based column; short_*: the line's length
    char found = '\0';                        // bad_digit: the character found
    std::uint8_t len = 0;                     // short_data: the byte count
};

// Converts one line (without its line end, carriage returns already dropped). A blank line
// (empty, or spaces, tabs, vertical tabs and form feeds only) and a record of any type but 00
// yield no record: sim_size 0 and no fault.
line_result convert_line(std::string_view buffer, line_output outbuffer);

// What is wrong with a line, in words, for a diagnostic: "found '<' at column 2, ...".
std::string describe(const line_result& result);

// The pieces of convert_line, shared with the text conversion's path for lines of the usual
// shape so that both convert alike.

struct record_header {
    std::uint8_t len = 0;  // byte count
    std::uint16_t address = 0;
    std::uint8_t typ = 0;  // record type
    bool ok = false;       // false: a character in columns 1-8 is not a hexadecimal digit
};

// Columns 1-8 of a line of at least 9 characters.
inline record_header read_header(const char* line) {
    const std::uint16_t len = hex_pair(line + 1);
    const std::uint16_t high = hex_pair(line + 3);
    const std::uint16_t low = hex_pair(line + 5);
    const std::uint16_t typ = hex_pair(line + 7);
    return {static_cast<std::uint8_t>(len), static_cast<std::uint16_t>(high << 8 | low),
            static_cast<std::uint8_t>(typ), ((len | high | low | typ) & hex_invalid) == 0};
}

// Decodes the 2 * len data digits at `digits` into SIM records of at most sim_max_data bytes,
// each at the address advanced by the bytes before it (modulo 0x10000); returns their size,
// or 0 when a character there is not a hexadecimal digit. put_split_records takes the records
// longer than sim_max_data.
std::size_t put_split_records(const char* digits, std::uint8_t len, std::uint16_t address,
                              line_output outbuffer);

inline std::size_t put_data_records(const char* digits, std::uint8_t len, std::uint16_t address,
                                    line_output outbuffer) {
    if (len > sim_max_data) return put_split_records(digits, len, address, outbuffer);
    if (!decode_hex(digits, outbuffer.subspan(sim_header_size, len))) return 0;
    return frame_sim_record(outbuffer, address, len);
}

}  // namespace ihex2sim
