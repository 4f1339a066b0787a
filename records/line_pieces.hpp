// Internal to records/: the pieces of convert_line, and the column and record-type constants
// that the text conversion's path for lines of the usual shape uses too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/hex_digits.hpp"
#include "records/hex_line.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim {

// The column (from 0) of the first data digit: after the mark and the 8 header digits.
inline constexpr std::size_t data_column = 9;

// The record types of Intel HEX.
inline constexpr std::uint8_t data_type = 0x00;
inline constexpr std::uint8_t end_of_file_type = 0x01;
inline constexpr std::uint8_t last_known_type = 0x05;

// Extended segment (02) and linear (04) address records: the types --base applies.
inline bool is_extended_address(std::uint8_t typ) { return typ == 0x02 || typ == 0x04; }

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

// Decodes the 2 * len data digits at `digits` into SIM records of at most max_record bytes,
// each at the address advanced by the bytes before it (modulo 0x10000); returns their size,
// or 0 when a character there is not a hexadecimal digit. put_split_records takes the records
// longer than max_record.
std::size_t put_split_records(const char* digits, std::uint8_t len, std::uint16_t address,
                              line_output outbuffer, std::uint8_t max_record);

inline std::size_t put_data_records(const char* digits, std::uint8_t len, std::uint16_t address,
                                    line_output outbuffer, std::uint8_t max_record = sim_max_data) {
    if (len > max_record) return put_split_records(digits, len, address, outbuffer, max_record);
    if (!decode_hex(digits, outbuffer.subspan(sim_header_size, len))) return 0;
    return frame_sim_record(outbuffer, address, len);
}

}  // namespace ihex2sim
