// The SIM load format: records of
//   00, n + 3, 'B', address high, address low, n data bytes, FF FF FF
// back to back, closed by the end marker 00 00.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ihex2sim {

inline constexpr std::uint8_t sim_lead = 0x00;
inline constexpr std::uint8_t sim_tag = 0x42;  // 'B'
inline constexpr std::uint8_t sim_trailer_byte = 0xFF;
inline constexpr std::size_t sim_header_size = 5;   // lead, count, tag, address high, address low
inline constexpr std::size_t sim_trailer_size = 3;  // FF FF FF

// Readers of SIM files load a record into an 80-byte buffer, so no record is longer.
inline constexpr std::size_t sim_record_bound = 80;
inline constexpr std::size_t sim_max_data = sim_record_bound - sim_header_size - sim_trailer_size;  // 72

// The count byte counts the tag, the address and the data: a record holds at most 252 bytes.
inline constexpr std::size_t sim_longest_data = 255 - 3;

inline constexpr std::array<std::uint8_t, 2> sim_end_marker{0x00, 0x00};

constexpr std::size_t sim_record_size(std::size_t data_bytes) {
    return sim_header_size + data_bytes + sim_trailer_size;
}

// Puts the header and trailer around `data_bytes` data bytes that already stand at
// record[sim_header_size...]; returns the record's size. data_bytes is at most sim_longest_data.
inline std::size_t frame_sim_record(std::span<std::uint8_t> record, std::uint16_t address,
                                    std::size_t data_bytes) {
    record[0] = sim_lead;
    record[1] = static_cast<std::uint8_t>(data_bytes + 3);  // tag, address and data
    record[2] = sim_tag;
    record[3] = static_cast<std::uint8_t>(address >> 8);
    record[4] = static_cast<std::uint8_t>(address);
    std::uint8_t* trailer = record.data() + sim_header_size + data_bytes;
    trailer[0] = sim_trailer_byte;
    trailer[1] = sim_trailer_byte;
    trailer[2] = sim_trailer_byte;
    return sim_record_size(data_bytes);
}

}  // namespace ihex2sim
