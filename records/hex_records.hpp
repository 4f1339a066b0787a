// Intel HEX records written from SIM records: one data record (type 00) per SIM record, at its
// address, with its data, its checksum and upper-case digits; the end-of-file record last.
// Pure: the caller owns the buffer and writes it out. Inline: a conversion writes a line for
// every record it reads, and the call would cost as much as a short line. The writers of the
// data records, one for each kernel, are records/kernels/*_encode.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "records/sim_records.hpp"

namespace ihex2sim {

enum class line_end : std::uint8_t { lf, crlf };

// The longest line: ':', count, address, type, 252 data bytes and the checksum in digits,
// then CR LF.
inline constexpr std::size_t hex_record_bound = 1 + 2 * (1 + 2 + 1 + sim_longest_data + 1) + 2;

namespace hex_writing {

// The two upper-case digits of each byte value, so that a byte is one copy of two characters.
inline constexpr std::array<std::array<char, 2>, 256> digit_pairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < pairs.size(); ++byte)
        pairs[byte] = {digits[byte >> 4], digits[byte & 0x0F]};
    return pairs;
}();

inline char* put_byte(char* at, std::uint8_t byte) {
    std::memcpy(at, digit_pairs[byte].data(), 2);
    return at + 2;
}

inline char* put_line_end(char* at, line_end end) {
    if (end == line_end::crlf) *at++ = '\r';
    *at++ = '\n';
    return at;
}

struct encoded {
    char* end;
    unsigned sum;
};

// The data's digits byte by byte, and the sum of its bytes for the checksum, added to sum.
template <std::size_t size = std::dynamic_extent>
encoded put_data_bytes(char* at, std::span<const std::uint8_t, size> data, unsigned sum = 0) {
    for (const std::uint8_t byte : data) {
        sum += byte;
        at = put_byte(at, byte);
    }
    return {at, sum};
}

}  // namespace hex_writing

// Writes the data record of `data` (at most sim_longest_data bytes) at `address` to the start
// of out, the data's digits by put_data(at, data), which returns an `encoded`; returns its size.
template <std::size_t size, class PutData>
std::size_t write_hex_data_record(std::span<char, hex_record_bound> out, std::uint16_t address,
                                  std::span<const std::uint8_t, size> data, line_end end, PutData put_data) {
    using namespace hex_writing;
    const auto count = static_cast<std::uint8_t>(data.size());
    const auto high = static_cast<std::uint8_t>(address >> 8);
    const auto low = static_cast<std::uint8_t>(address);
    char* at = out.data();
    *at++ = ':';
    at = put_byte(at, count);
    at = put_byte(at, high);
    at = put_byte(at, low);
    at = put_byte(at, 0x00);  // the type: data
    const encoded digits = put_data(at, data);
    const unsigned sum = unsigned{count} + unsigned{high} + unsigned{low} + digits.sum;
    at = put_byte(digits.end, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    return static_cast<std::size_t>(put_line_end(at, end) - out.data());
}

// What a writer's run of usual records wrote and took.
struct written_run {
    std::size_t written = 0;   // characters of HEX lines
    std::size_t consumed = 0;  // bytes of SIM records
};

// Writes ":00000001FF" and the line end; returns its size.
inline std::size_t write_hex_end_record(std::span<char, hex_record_bound> out, line_end end) {
    using hex_writing::put_line_end;
    constexpr std::string_view end_record = ":00000001FF";
    std::memcpy(out.data(), end_record.data(), end_record.size());
    return static_cast<std::size_t>(put_line_end(out.data() + end_record.size(), end) - out.data());
}

}  // namespace ihex2sim
