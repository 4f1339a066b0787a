// The AVX2 writer of HEX lines (sim2ihex's writer on processors with AVX2, chosen at run time,
// so its functions carry the target themselves). The usual record, 16 bytes, is written whole,
// two lines at a time, one in each 128-bit half: count, address, type and the first 12 data
// bytes in one vector, the last 4 and the checksum in another; each nibble made a digit by one
// table lookup (vpshufb) of "0123456789ABCDEF", the nibbles interleaved high first, the line
// end and the next line's ':' laid over the '0's past the digits. The bytes are summed with
// sums of absolute differences against zero. In a run straight from the SIM block, one 32-byte
// load after each record's lead gives its bytes and one test checks both records' frames
// (count, tag, trailer and the next record's lead). A usual record alone takes the same steps
// with one half; other records take the SSE2 writer's way. The vector operations, not the
// instructions, bound the speed (two 128-bit lines in one 256-bit pass cost the operations of
// one). Measured with callgrind (docs/performance.md): sim2ihex spends 30 instructions on a
// 16-byte record, reading and checking it included.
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
        __m256i sum_place;       // vpshufb: the checksum from byte 0 to byte 4
        __m256i head_bytes;      // vpshufb: a line's first 16 bytes from the 16 after a record's lead
        __m256i count;           // 16, in byte 0
        __m256i tail_mask;       // the 4 last data bytes of the 16 after those
        __m256i frame;           // the frame in the 32 bytes after a lead: count, tag, trailer, next lead
        __m256i frame_mask;      // where the frame is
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
                each_half(_mm_setr_epi8(z, z, z, z, 0, z, z, z, z, z, z, z, z, z, z, z)),
                each_half(_mm_setr_epi8(z, 2, 3, z, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
                each_half(_mm_setr_epi8(16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
                each_half(_mm_setr_epi8(f, f, f, f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)),
                // After the lead: count, tag, address, 16 data bytes, FF FF FF, the next lead.
                opaque(_mm256_setr_epi8(sim_least_count + 16, sim_tag, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0,  //
                                        0, 0, 0, 0, f, f, f, sim_lead, 0, 0, 0, 0, 0, 0, 0, 0)),
                opaque(_mm256_setr_epi8(f, f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                        0, 0, 0, 0, f, f, f, f, 0, 0, 0, 0, 0, 0, 0, 0)),
                frame.line_size};
    }

    // The digits of two usual lines, one in each half, from their first 16 bytes (heads) and
    // their last 4 data bytes followed by zeros (tails): digits 0-15, 16-31, and 32-41 followed
    // by the line end and the next ':'.
    struct line_digits {
        __m256i first;
        __m256i second;
        __m256i last;
    };

    [[gnu::target("avx2")]] static __m256i high_digits(__m256i bytes, const constants& k) {
        return _mm256_shuffle_epi8(k.digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), k.low_nibble));
    }
    [[gnu::target("avx2")]] static __m256i low_digits(__m256i bytes, const constants& k) {
        return _mm256_shuffle_epi8(k.digits, _mm256_and_si256(bytes, k.low_nibble));
    }

    [[gnu::target("avx2")]] static line_digits digits_of_lines(__m256i heads, __m256i tails,
                                                               const constants& k) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(heads, zero), _mm256_sad_epu8(tails, zero));
        const __m256i sum = _mm256_add_epi64(sums, _mm256_shuffle_epi32(sums, 0x4E));
        const __m256i checked =
            _mm256_or_si256(tails, _mm256_shuffle_epi8(_mm256_sub_epi8(zero, sum), k.sum_place));
        const __m256i head_high = high_digits(heads, k);
        const __m256i head_low = low_digits(heads, k);
        return {_mm256_unpacklo_epi8(head_high, head_low), _mm256_unpackhi_epi8(head_high, head_low),
                _mm256_xor_si256(_mm256_unpacklo_epi8(high_digits(checked, k), low_digits(checked, k)),
                                 k.end_over_zeros)};
    }

    // The line of the low or the high half after the ':' at at; writes sse2::usual_line_reach
    // characters from at.
    [[gnu::target("avx2")]] static void put_low_line(char* at, const line_digits& digits) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 1), _mm256_castsi256_si128(digits.first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 17), _mm256_castsi256_si128(digits.second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 33), _mm256_castsi256_si128(digits.last));
    }
    [[gnu::target("avx2")]] static void put_high_line(char* at, const line_digits& digits) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 1), _mm256_extracti128_si256(digits.first, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 17), _mm256_extracti128_si256(digits.second, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 33), _mm256_extracti128_si256(digits.last, 1));
    }

    // The lines of the usual records at the block's start, two at a time, as long as they come,
    // room keeps hex_record_bound characters free after the lines (and those the last writes
    // past its end), and the block holds the 32 bytes after the second one's lead. The loop's
    // state stays in registers.
    [[gnu::target("avx2")]] static written_run write_usual_records(std::span<char> room,
                                                                   std::span<const std::uint8_t> block,
                                                                   const constants& k) {
        constexpr std::size_t pair_reach = usual_sim_record + 1 + 32;
        constexpr std::size_t lines_reach = 1 + 42 + 2 + sse2::usual_line_reach;
        if (room.size() < hex_record_bound + lines_reach || block.size() < pair_reach || block[0] != sim_lead)
            return {};
        const constants local = k;  // a copy the lines' stores cannot alias, kept in registers
        char* at = room.data();
        const std::uint8_t* record = block.data();
        const char* const last_lines = room.data() + room.size() - hex_record_bound - lines_reach;
        const std::uint8_t* const last_pair = block.data() + block.size() - pair_reach;
        *at = ':';  // each line writes the next one's
        while (at <= last_lines && record <= last_pair) {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(record + 1));
            const __m256i second =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(record + usual_sim_record + 1));
            const __m256i off =
                _mm256_or_si256(_mm256_xor_si256(first, local.frame), _mm256_xor_si256(second, local.frame));
            if (!_mm256_testz_si256(off, local.frame_mask)) break;
            const __m256i heads = _mm256_or_si256(
                _mm256_shuffle_epi8(_mm256_permute2x128_si256(first, second, 0x20), local.head_bytes),
                local.count);
            const __m256i tails =
                _mm256_and_si256(_mm256_permute2x128_si256(first, second, 0x31), local.tail_mask);
            const line_digits digits = digits_of_lines(heads, tails, local);
            put_low_line(at, digits);
            put_high_line(at + local.line_size, digits);
            at += 2 * local.line_size;
            record += 2 * usual_sim_record;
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
        // The high half is not written out.
        put_low_line(out.data(), digits_of_lines(_mm256_castsi128_si256(head),
                                                 _mm256_castsi128_si256(_mm_srli_si128(bytes, 12)), k));
        return k.line_size;
    }
};

static_assert(hex_line_writer<line_writer>);

}  // namespace ihex2sim::avx2
#endif
