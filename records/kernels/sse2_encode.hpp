// The SSE2 writer of HEX lines (sim2ihex's writer on x86-64 processors without AVX2). Digits
// 16 at a time: each nibble made a digit by '0' + n, and 7 more past 9; nibbles interleaved
// high first; bytes summed with sums of absolute differences against zero. The usual record,
// 16 bytes, is written whole: count, address, type and the first 12 data bytes as one vector,
// the last 4 and the checksum as another, the line end laid over the '0's past its digits;
// runs of it straight from the SIM block. Other records: 16 data bytes a step, the rest byte by
// byte. Measured with callgrind (docs/performance.md): sim2ihex spends 70 instructions on a
// 16-byte record, reading and checking it included.
#pragma once

#include "records/kernels/x86.hpp"

#if IHEX2SIM_X86_KERNELS
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "records/hex_records.hpp"
#include "records/kernels/line_writer.hpp"
#include "records/sim_records.hpp"

namespace ihex2sim::sse2 {

struct encoded_blocks {
    char* end;         // after the digits written
    std::size_t done;  // the bytes encoded: a multiple of 16
    unsigned sum;      // their sum
};

// The digits of nibbles (bytes of 0 to 15).
inline __m128i digits_of(__m128i nibbles) {
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

// The 32 digits of 16 bytes, high nibble first: the first 16 and the second 16.
struct digit_halves {
    __m128i first;
    __m128i second;
};

inline digit_halves digits_of_bytes(__m128i bytes) {
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble);
    const __m128i low = _mm_and_si128(bytes, low_nibble);
    return {digits_of(_mm_unpacklo_epi8(high, low)), digits_of(_mm_unpackhi_epi8(high, low))};
}

// The digits of the data's whole 16-byte blocks; the bytes after them are left to the caller.
inline encoded_blocks encode_blocks(char* at, std::span<const std::uint8_t> data) {
    __m128i sums = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= data.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + i));
        const digit_halves digits = digits_of_bytes(bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), digits.first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), digits.second);
        at += 32;
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    const unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
                         static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return {at, i, sum};
}

inline hex_writing::encoded put_data(char* at, std::span<const std::uint8_t> data) {
    const encoded_blocks blocks = encode_blocks(at, data);
    return hex_writing::put_data_bytes(blocks.end, data.subspan(blocks.done), blocks.sum);
}

// The count, the address high byte first and the type of a usual record's line, as the
// little-endian word of its first four bytes.
inline int usual_header(std::uint16_t address) { return 16 | __builtin_bswap16(address) << 8; }

// The same, from the address bytes of the usual SIM record at record.
inline int usual_header_at(const std::uint8_t* record) {
    std::uint16_t address_bytes;  // high byte first, as the line has them
    std::memcpy(&address_bytes, record + sim_header_size - 2, sizeof address_bytes);
    return 16 | address_bytes << 8;
}

// What the digits of a usual line's last 8 bytes (data 12-15, the checksum and three zeros) are
// XORed with: the line end and the next line's ':' over the '0's of the zeros; and the line's
// size.
struct line_frame {
    std::array<char, 16> end_over_zeros;
    std::size_t line_size;  // ':', 42 digits and the line end
};

inline line_frame make_line_frame(line_end end) {
    line_frame frame{{}, 0};
    const std::string_view after = end == line_end::crlf ? "\r\n:" : "\n:";
    for (std::size_t i = 0; i < after.size(); ++i)
        frame.end_over_zeros[10 + i] = static_cast<char>('0' ^ after[i]);
    frame.line_size = 1 + 42 + after.size() - 1;
    return frame;
}

// A usual line writes this many characters from its start: the ':', the 42 digits, and the 6
// characters past them that the line end and the next ':' cover.
inline constexpr std::size_t usual_line_reach = 1 + 42 + 6;

struct line_writer {
    struct constants {
        __m128i end_over_zeros;
        std::size_t line_size;
    };
    static constants make_constants(line_end end) {
        const line_frame frame = make_line_frame(end);
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame.end_over_zeros.data())),
                frame.line_size};
    }

    // The 42 digits of a usual record from `header` (usual_header) and its 16 data bytes at data,
    // from at, then the line end and the next line's ':'.
    static void put_usual_digits(char* at, int header, const std::uint8_t* data, const constants& k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        const __m128i head = _mm_or_si128(_mm_cvtsi32_si128(header), _mm_slli_si128(bytes, 4));
        const __m128i last = _mm_srli_si128(bytes, 12);
        const __m128i sums =
            _mm_add_epi64(_mm_sad_epu8(head, _mm_setzero_si128()), _mm_sad_epu8(last, _mm_setzero_si128()));
        const int sum = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        const __m128i tail = _mm_insert_epi16(last, -sum & 0xFF, 2);
        const digit_halves head_digits = digits_of_bytes(head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), head_digits.first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), head_digits.second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32),
                         _mm_xor_si128(digits_of_bytes(tail).first, k.end_over_zeros));
    }

    static written_run write_usual_records(std::span<char> room, std::span<const std::uint8_t> block,
                                           const constants& k) {
        if (room.size() < hex_record_bound + usual_line_reach || block.size() < usual_sim_record) return {};
        const constants local = k;  // a copy the lines' stores cannot alias, kept in registers
        char* at = room.data();
        const std::uint8_t* record = block.data();
        const char* const last_line = room.data() + room.size() - hex_record_bound - usual_line_reach;
        const std::uint8_t* const last_record = block.data() + block.size() - usual_sim_record;
        *at = ':';  // each line writes the next one's
        while (at <= last_line && record <= last_record && is_usual_sim_record(record)) {
            put_usual_digits(at + 1, usual_header_at(record), record + sim_header_size, local);
            at += local.line_size;
            record += usual_sim_record;
        }
        return {static_cast<std::size_t>(at - room.data()), static_cast<std::size_t>(record - block.data())};
    }

    static std::size_t write(std::span<char, hex_record_bound> out, std::uint16_t address,
                             std::span<const std::uint8_t> data, line_end end, const constants& k) {
        if (data.size() != 16) return write_hex_data_record(out, address, data, end, put_data);
        out[0] = ':';
        put_usual_digits(out.data() + 1, usual_header(address), data.data(), k);
        return k.line_size;
    }
};

static_assert(hex_line_writer<line_writer>);

}  // namespace ihex2sim::sse2

template <>
struct ihex2sim::line_writer_of<ihex2sim::hex_kernel::sse2> {
    using type = ihex2sim::sse2::line_writer;
};

#endif
