// Internal to records/: the pieces of convert_line that the text conversion's path for lines
// of the usual shape uses too, so that both convert alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

struct record_header {
    std::uint8_t len = 0;  // byte count
    std::uint16_t address = 0;
    std::uint8_t typ = 0;  // record type
    bool ok = false;       // false: a character in columns 1-8 is not a hexadecimal digit
    unsigned sum = 0;      // of the count and address bytes, for the checksum of a data record
};

// Columns 1-8 of a line of at least 9 characters.
inline record_header read_header(const char* line) {
    const std::uint16_t len = hex_pair(line + 1);
    const std::uint16_t high = hex_pair(line + 3);
    const std::uint16_t low = hex_pair(line + 5);
    const std::uint16_t typ = hex_pair(line + 7);
    return {static_cast<std::uint8_t>(len), static_cast<std::uint16_t>(high << 8 | low),
            static_cast<std::uint8_t>(typ), ((len | high | low | typ) & hex_invalid) == 0,
            unsigned{len} + high + low};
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

// The sum of size bytes, modulo 256: a record is whole when the sum of all its bytes, its
// checksum included, is 0. With SSE2 it reads whole blocks of 16 bytes, so up to 15 bytes
// past the end, which must lie in the same buffer; they do not count.
[[gnu::always_inline]] inline std::uint8_t byte_sum(const std::uint8_t* bytes, std::size_t size) {
#if defined(__SSE2__)
    // 16 ones, then 16 zeros: the 16 bytes at (16 - n) keep the first n of a block.
    alignas(16) static constexpr std::array<std::uint8_t, 32> keep = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    std::size_t i = 0;
    for (; size - i > 16; i += 16)
        sums = _mm_add_epi64(
            sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), zero));
    const __m128i last =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep.data() + 16 - (size - i))));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(last, zero));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
#endif
}

// The sum of 16 bytes, modulo 256.
[[gnu::always_inline]] inline std::uint8_t byte_sum_16(const std::uint8_t* bytes) {
#if defined(__SSE2__)
    const __m128i sums =
        _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), _mm_setzero_si128());
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
    return byte_sum(bytes, 16);
#endif
}

// The same without reading past the end: whole blocks of 16, then one byte at a time.
inline std::uint8_t byte_sum_exact(const std::uint8_t* bytes, std::size_t size) {
    const std::size_t blocks = size - size % 16;
    unsigned sum = blocks == 0 ? 0u : byte_sum(bytes, blocks);
    for (std::size_t i = blocks; i < size; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

}  // namespace ihex2sim
