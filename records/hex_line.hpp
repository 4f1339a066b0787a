// One Intel HEX line in, SIM records or a fault out. Touches no file and no global state.
//
// A line is read by fixed columns, counted from 1 as in the messages: 1 the record mark (not
// examined), 2-3 the byte count n, 4-7 the address, 8-9 the record type, then for type 00 the
// 2n data digits. Whatever follows the data (the checksum, trailing text) is not examined, and
// only type 00 yields records. Under the strict rules the line must be a whole, well-formed
// record that the 16-bit SIM format can place. With a base (--base), the extended segment (02)
// and linear (04) address records are read too, and a data record is placed at its distance
// from the base, inside the 64 KiB window there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/sim_file.hpp"

namespace ihex2sim {

// Longest line accepted, without its line end.
inline constexpr std::size_t max_line_length = 1024;

// A data record of n bytes becomes SIM records of at most sim_max_data bytes each, or of the
// record size --max-record gives (1 to sim_longest_data); one byte a record writes the most.
inline constexpr std::size_t max_byte_count = 255;
inline constexpr std::size_t max_line_output = max_byte_count * sim_record_size(1);
static_assert(max_line_output == 2295, "255 bytes in 255 records of 9 bytes");

using line_output = std::span<std::uint8_t, max_line_output>;

enum class line_fault : std::uint8_t {
    none,
    too_long,
    byte_order_mark,
    bad_digit,
    short_header,
    short_data,
    second_record,  // a record mark right after a record's checksum: a line feed lost
    // Strict rules only:
    no_record_mark,
    short_checksum,
    after_checksum,
    bad_checksum,
    unknown_type,
    wrong_byte_count,
    address_field,  // types 02 to 05 carry 0000 in the address field
    address_base,
    past_64k,
    past_segment,  // with a base: a record runs past its extended segment's offset FFFF
    after_end_of_file,
    no_end_of_file,
    carriage_return,  // found by the text rules: a CR inside a line rather than at its end
    written_twice,    // found by the text rules: a data byte at an address an earlier record wrote
    // With a base only:
    outside_base,  // a data byte outside the window base..base+0xFFFF
    past_32_bits,  // a record's bytes run past 0xFFFFFFFF
};

enum class hex_field : std::uint8_t { byte_count, address, record_type, data, checksum };

struct line_rules {
    bool strict = false;         // the line must be a whole record that the SIM format can place
    bool after_end = false;      // strict: an end-of-file record came before; only blank lines may
    bool based = false;          // extended addresses applied, data placed in the window at window
    std::uint32_t window = 0;    // based: the address that SIM address 0 stands for
    std::uint32_t extended = 0;  // based: the base the last extended address record set
    bool segment = false;        // based: that record was an extended segment address (02)
    bool clip = false;           // based: bytes outside the window are dropped, not refused
    std::uint8_t max_record = sim_max_data;  // the most data bytes in one SIM record
};

// The window a base opens is 64 KiB long and must end at or below 0xFFFFFFFF.
inline constexpr std::uint32_t window_size_minus_one = 0xFFFF;
inline constexpr std::uint32_t highest_window = 0xFFFF0000;
inline constexpr std::uint64_t address_space_end = std::uint64_t{1} << 32;

struct line_result {
    line_fault fault = line_fault::none;
    std::uint16_t sim_size = 0;               // bytes of SIM records put at the start of the output
    bool record = false;                      // the line held a record (it was not blank)
    std::uint8_t len = 0;                     // the byte count, once read
    std::uint8_t typ = 0;                     // the record type, once read
    std::uint16_t address = 0;                // the address, once read
    hex_field field = hex_field::byte_count;  // bad_digit: the field that holds the character
    std::uint16_t column = 0;                 // the 1-based column of `found`; short_*: the line's length;
                                              // second_record, carriage_return: where it stands
    char found = '\0';                        // bad_digit, no_record_mark, after_checksum: the character
    std::uint8_t checksum = 0;                // bad_checksum: the checksum found
    std::uint8_t needed = 0;                  // bad_checksum: the one needed; wrong_byte_count: the count
    std::uint16_t base = 0;     // address_base, or types 02 and 04 when based: the record's value
    std::uint32_t window = 0;   // outside_base: the window's start
    std::uint64_t outside = 0;  // outside_base: the address of the first byte outside;
                                // written_twice: the first address written before
    std::uint64_t earlier = 0;  // written_twice: the line that wrote it
    bool based = false;         // written_twice: outside is of the 32-bit space, address its SIM address
    // clip: the data bytes dropped before and after the part in the window, whether the record
    // was dropped whole (it lies outside), and the address of its first byte (past_32_bits too).
    std::uint8_t dropped_before = 0;
    std::uint8_t dropped_after = 0;
    bool dropped = false;
    std::uint64_t start = 0;
};

// The base an extended address record of type typ (02 or 04) with value sets: value * 16 for a
// segment, value << 16 for a linear address.
inline std::uint32_t extended_base(std::uint8_t typ, std::uint16_t value) {
    return typ == 0x02 ? std::uint32_t{value} << 4 : std::uint32_t{value} << 16;
}

// Converts one line (without its line end, carriage returns already dropped). A blank line
// (empty, or spaces, tabs, vertical tabs and form feeds only) and a record of any type but 00
// yield no record: sim_size 0 and no fault.
line_result convert_line(std::string_view buffer, line_output outbuffer, line_rules rules = {});

// Whether text starts as an Intel HEX file does: after blank lines or a UTF-8 byte order mark,
// a record mark and hexadecimal digits (8, or as many as there are up to the end of the text,
// at least 2). A SIM file starts with a 00 byte.
bool begins_as_intel_hex(std::string_view text);

// Whether more text after this could change begins_as_intel_hex: the text is blank to its end,
// or ends within the eight digits after its record mark.
bool intel_hex_start_open(std::string_view text);

// What is wrong with a line, in words, for a diagnostic: "found '<' at column 2, ...".
std::string describe(const line_result& result);

}  // namespace ihex2sim
