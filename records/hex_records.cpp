/*
 * Builds one Intel HEX line per call by advancing a write pointer through the caller's buffer; the
 * size returned is the pointer's distance from the start, and no terminating null is written.
 */
#include "records/hex_records.hpp"

namespace ihex2sim {
namespace {

constexpr char upper_digits[] = "0123456789ABCDEF";

char* put_byte(char* at, std::uint8_t byte) {
    at[0] = upper_digits[byte >> 4];
    at[1] = upper_digits[byte & 0x0F];
    return at + 2;
}

char* put_line_end(char* at, line_end end) {
    if (end == line_end::crlf) *at++ = '\r';
    *at++ = '\n';
    return at;
}

}  // namespace

std::size_t write_hex_data_record(std::span<char, hex_record_bound> out, std::uint16_t address,
                                  std::span<const std::uint8_t> data, line_end end) {
    const auto count = static_cast<std::uint8_t>(data.size());
    const auto high = static_cast<std::uint8_t>(address >> 8);
    const auto low = static_cast<std::uint8_t>(address);
    unsigned sum = count + high + low;  // the type, 00, adds nothing
    char* at = out.data();
    *at++ = ':';
    at = put_byte(at, count);
    at = put_byte(at, high);
    at = put_byte(at, low);
    at = put_byte(at, 0x00);
    for (const std::uint8_t byte : data) {
        sum += byte;
        at = put_byte(at, byte);
    }
    // Makes all the record's bytes sum to 0 modulo 256: bytes 01 10 00 00 FF sum to 0x110, giving
    // F0. When the low byte is already 0, the cast turns 0x100 into 00.
    at = put_byte(at, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    return static_cast<std::size_t>(put_line_end(at, end) - out.data());
}

std::size_t write_hex_end_record(std::span<char, hex_record_bound> out, line_end end) {
    constexpr char end_record[] = ":00000001FF";
    char* at = out.data();
    // The - 1 leaves out the array's terminating null, which must not reach the line.
    for (const char c : std::span(end_record, sizeof end_record - 1)) *at++ = c;
    return static_cast<std::size_t>(put_line_end(at, end) - out.data());
}

}  // namespace ihex2sim
