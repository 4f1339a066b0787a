// Intel HEX records written from SIM records: one data record (type 00) per SIM record, at its
// address, with its data, its checksum and upper-case digits; the end-of-file record last.
// Pure: the caller owns the buffer and writes it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/sim_records.hpp"

namespace ihex2sim {

enum class line_end : std::uint8_t { lf, crlf };

// The longest line: ':', count, address, type, 252 data bytes and the checksum in digits,
// then CR LF.
inline constexpr std::size_t hex_record_bound = 1 + 2 * (1 + 2 + 1 + sim_longest_data + 1) + 2;

// Writes the data record of `data` (at most sim_longest_data bytes) at `address` to the start
// of out; returns its size.
std::size_t write_hex_data_record(std::span<char, hex_record_bound> out, std::uint16_t address,
                                  std::span<const std::uint8_t> data, line_end end);

// Writes ":00000001FF" and the line end; returns its size.
std::size_t write_hex_end_record(std::span<char, hex_record_bound> out, line_end end);

}  // namespace ihex2sim
