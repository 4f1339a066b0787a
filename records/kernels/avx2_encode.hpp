// The AVX2 writer of HEX lines (sim2ihex's writer on processors with AVX2, chosen at run time,
// so its functions carry the target themselves). The usual record, 16 bytes, is written whole,
// four lines a pass: their first 16 bytes (count, address, type, data 0-11) two lines to a
// vector, their last 4 data bytes and checksums all four in one; each nibble made a digit by one
// table lookup (vpshufb) of "0123456789ABCDEF", the nibbles interleaved high first so that a
// line's first 32 digits are one 32-byte store; the line end and the next line's ':' laid over
// the '0's past the last digits. The bytes are summed with sums of absolute differences against
// zero. A run reads each record with one 32-byte load after its lead, straight from the SIM
// block; the records' frames are tested in scalar code, on the units the vector steps leave idle.
// The vector operations, not the instructions, bound the speed: four lines a pass convert a
// quarter faster than two. A usual record alone takes the same steps as the first of four; other
// records take the SSE2 writer's way. Measured with callgrind (docs/performance.md): sim2ihex
// spends 26 instructions on a 16-byte record, reading and checking it included.
#pragma once

#include "records/kernels/avx2.hpp"
#include "records/kernels/sse2_encode.hpp"
#include "records/kernels/x86.hpp"

#if IHEX2SIM_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/hex_records.hpp"
#include "records/kernels/line_writer.hpp"
#include "records/sim_records.hpp"

namespace ihex2sim::avx2 {

struct line_writer {
    // Made once for a whole reading, kept in registers by the loops. Each half holds the same.
    struct constants {
        __m256i low_nibble;
        __m256i digits;          // "0123456789ABCDEF"
        __m256i end_over_zeros;  // the line end and the next ':' (sse2::line_frame)
        __m256i sum_place;       // vpshufb: the checksums from bytes 0 and 8 to bytes 4 and 12
        __m256i head_bytes;      // vpshufb: a line's first 16 bytes from the 16 after a record's lead
        __m256i count;           // 16, in byte 0
        __m256i tail_mask;       // a line's last 4 data bytes, in the low 4 bytes of each 8
        std::size_t line_size;
    };

    [[gnu::target("avx2")]] static __m256i each_half(__m128i half) {
        return opaque(_mm256_broadcastsi128_si256(half));
    }

    [[gnu::target("avx2")]] static constants make_constants(line_end end) {
        constexpr char z = -128;  // a vpshufb index that gives a zero byte
        constexpr char f = static_cast<char>(0xFF);
        const sse2::line_frame frame = sse2::make_line_frame(end);
        const __m128i end_over_zeros =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame.end_over_zeros.data()));
        return {opaque(_mm256_set1_epi8(0x0F)),
                each_half(_mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                        'E', 'F')),
                each_half(end_over_zeros),
                each_half(_mm_setr_epi8(z, z, z, z, 0, z, z, z, z, z, z, z, 8, z, z, z)),
                each_half(_mm_setr_epi8(z, 2, 3, z, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
                each_half(_mm_setr_epi8(16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
                each_half(_mm_setr_epi8(f, f, f, f, 0, 0, 0, 0, f, f, f, f, 0, 0, 0, 0)),
                frame.line_size};
    }

    [[gnu::target("avx2")]] static __m256i high_digits(__m256i bytes, const constants& k) {
        return _mm256_shuffle_epi8(k.digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), k.low_nibble));
    }
    [[gnu::target("avx2")]] static __m256i low_digits(__m256i bytes, const constants& k) {
        return _mm256_shuffle_epi8(k.digits, _mm256_and_si256(bytes, k.low_nibble));
    }

    // The digits of four usual lines A, B, C, D from their first 16 bytes, [A | B] and [C | D],
    // and their last 4 data bytes, [A, C | B, D] in the low 4 bytes of each 8, zeros elsewhere:
    // each line's digits 0-31, and [A | B] and [C | D] of its digits 32-41 followed by the line
    // end and the next ':'.
    struct line_digits {
        __m256i a;
        __m256i b;
        __m256i c;
        __m256i d;
        __m256i last_ab;
        __m256i last_cd;
    };

    // The 32 digits of each line of heads, [first | second], for one 32-byte store each.
    struct head_digits {
        __m256i first;
        __m256i second;
    };

    [[gnu::target("avx2")]] static head_digits digits_of_heads(__m256i heads, const constants& k) {
        const __m256i halves = _mm256_permute4x64_epi64(heads, 0xD8);  // [first 0-7, second 0-7 | 8-15, 8-15]
        const __m256i high = high_digits(halves, k);
        const __m256i low = low_digits(halves, k);
        return {_mm256_unpacklo_epi8(high, low), _mm256_unpackhi_epi8(high, low)};
    }

    [[gnu::target("avx2")]] static line_digits digits_of_lines(__m256i heads_ab, __m256i heads_cd,
                                                               __m256i tails, const constants& k) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i sums_ab = _mm256_sad_epu8(heads_ab, zero);
        const __m256i sums_cd = _mm256_sad_epu8(heads_cd, zero);
        const __m256i sums = _mm256_add_epi64(_mm256_add_epi64(_mm256_unpacklo_epi64(sums_ab, sums_cd),
                                                               _mm256_unpackhi_epi64(sums_ab, sums_cd)),
                                              _mm256_sad_epu8(tails, zero));  // [A, C | B, D]
        const __m256i checked =
            _mm256_or_si256(tails, _mm256_shuffle_epi8(_mm256_sub_epi8(zero, sums), k.sum_place));
        const head_digits ab = digits_of_heads(heads_ab, k);
        const head_digits cd = digits_of_heads(heads_cd, k);
        const __m256i high_tails = high_digits(checked, k);
        const __m256i low_tails = low_digits(checked, k);
        return {ab.first,
                ab.second,
                cd.first,
                cd.second,
                _mm256_xor_si256(_mm256_unpacklo_epi8(high_tails, low_tails), k.end_over_zeros),
                _mm256_xor_si256(_mm256_unpackhi_epi8(high_tails, low_tails), k.end_over_zeros)};
    }

    // A line after the ':' at at, from its 32 digits and the low or the high half of last;
    // writes sse2::usual_line_reach characters from at.
    [[gnu::target("avx2")]] static void put_low_line(char* at, __m256i digits, __m256i last) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 1), digits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 33), _mm256_castsi256_si128(last));
    }
    [[gnu::target("avx2")]] static void put_high_line(char* at, __m256i digits, __m256i last) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 1), digits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 33), _mm256_extracti128_si256(last, 1));
    }

    // The 32 bytes after the lead of the record at record.
    [[gnu::target("avx2")]] static __m256i after_lead(const std::uint8_t* record) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(record + 1));
    }

    // The lines of the usual records at the block's start, four at a time, as long as they come,
    // room keeps hex_record_bound characters free after the lines (and those the last writes
    // past its end), and the block holds the 32 bytes after the fourth one's lead. The loop's
    // state stays in registers.
    [[gnu::target("avx2")]] static written_run write_usual_records(std::span<char> room,
                                                                   std::span<const std::uint8_t> block,
                                                                   const constants& k) {
        constexpr std::size_t four_reach = 3 * usual_sim_record + 1 + 32;
        constexpr std::size_t lines_reach = 3 * (1 + 42 + 2) + sse2::usual_line_reach;
        if (room.size() < hex_record_bound + lines_reach || block.size() < four_reach) return {};
        const constants local = k;  // a copy the lines' stores cannot alias, kept in registers
        char* at = room.data();
        const std::uint8_t* record = block.data();
        const char* const last_lines = room.data() + room.size() - hex_record_bound - lines_reach;
        const std::uint8_t* const last_four = block.data() + block.size() - four_reach;
        *at = ':';  // each line writes the next one's
        while (at <= last_lines && record <= last_four && is_usual_sim_record(record) &&
               is_usual_sim_record(record + usual_sim_record) &&
               is_usual_sim_record(record + 2 * usual_sim_record) &&
               is_usual_sim_record(record + 3 * usual_sim_record)) {
            const __m256i a = after_lead(record);
            const __m256i b = after_lead(record + 1 * usual_sim_record);
            const __m256i c = after_lead(record + 2 * usual_sim_record);
            const __m256i d = after_lead(record + 3 * usual_sim_record);
            const __m256i heads_ab = _mm256_or_si256(
                _mm256_shuffle_epi8(_mm256_permute2x128_si256(a, b, 0x20), local.head_bytes), local.count);
            const __m256i heads_cd = _mm256_or_si256(
                _mm256_shuffle_epi8(_mm256_permute2x128_si256(c, d, 0x20), local.head_bytes), local.count);
            const __m256i tails =
                _mm256_and_si256(_mm256_unpacklo_epi64(_mm256_permute2x128_si256(a, b, 0x31),
                                                       _mm256_permute2x128_si256(c, d, 0x31)),
                                 local.tail_mask);
            const line_digits digits = digits_of_lines(heads_ab, heads_cd, tails, local);
            const std::size_t line = local.line_size;
            put_low_line(at, digits.a, digits.last_ab);
            put_high_line(at + line, digits.b, digits.last_ab);
            put_low_line(at + 2 * line, digits.c, digits.last_cd);
            put_high_line(at + 3 * line, digits.d, digits.last_cd);
            at += 4 * line;
            record += 4 * usual_sim_record;
        }
        return {static_cast<std::size_t>(at - room.data()), static_cast<std::size_t>(record - block.data())};
    }

    [[gnu::target("avx2")]] static std::size_t write(std::span<char, hex_record_bound> out,
                                                     std::uint16_t address,
                                                     std::span<const std::uint8_t> data, line_end end,
                                                     const constants& k) {
        if (data.size() != 16) return write_hex_data_record(out, address, data, end, sse2::put_data);
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data()));
        const __m128i head =
            _mm_or_si128(_mm_cvtsi32_si128(sse2::usual_header(address)), _mm_slli_si128(bytes, 4));
        out[0] = ':';
        // The line as A of four; the others are not written out.
        const __m256i zero = _mm256_setzero_si256();
        const line_digits digits = digits_of_lines(_mm256_castsi128_si256(head), zero,
                                                   _mm256_castsi128_si256(_mm_srli_si128(bytes, 12)), k);
        put_low_line(out.data(), digits.a, digits.last_ab);
        return k.line_size;
    }
};

static_assert(hex_line_writer<line_writer>);

}  // namespace ihex2sim::avx2

template <>
struct ihex2sim::line_writer_of<ihex2sim::hex_kernel::avx2> {
    using type = ihex2sim::avx2::line_writer;
};
#endif
