// The AVX2 hex kernel, for the x86-64 processors that have AVX2 and BMI1 (chosen at run time,
// so its functions carry the target themselves and the build runs on any x86-64): 64 digits,
// 32 bytes, a step. The digit test is the SSE2 kernel's on twice the width; the nibbles are
// joined by one multiply-add. A record of up to 27 data bytes, header, data and checksum, is
// one step, the head: its digits are tested by the bitmap of its non-digits (one movemask a
// half, one tzcnt). A longer record's last step ends at its end, backing into the step before,
// so that no mask is needed; runs of up to two steps past the head, every record that is not
// split, are written out. The SIM header comes from the head's register by one shuffle. Under
// --strict the steps' bytes are added lane by lane, one add a step, and the lanes summed once a
// line. Measured with callgrind (bench/record_lengths.py, the default mode): 1.32 M
// instructions per MB of 16-byte CRLF records (60 a line), 1.15 M of 32-byte ones (89), 78-81
// a line for the other lengths of one step, 1.04 M of 255-byte ones (543, in 9 steps); --strict
// adds the sum's test and the check that no byte is written twice.
#pragma once

#include "records/kernels/sse2.hpp"

#if IHEX2SIM_X86_KERNELS
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "records/hex_pairs.hpp"
#include "records/kernels/line_kernel.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim::avx2 {

// Made once per run of lines, so that the loop keeps them in registers.
struct constants {
    __m256i zero;
    __m256i case_bit;
    __m256i zero_char;
    __m256i a_char;
    __m256i past_nine;  // 0x76: a digit value above 9 plus this sets the high bit
    __m256i past_five;  // 0x7A
    __m256i ten;
    __m256i weights;  // 16, 1: the first digit of a pair is the high nibble
};

// Each value passes through an empty asm statement, which hides it from the compiler: else GCC
// builds the constants again for every line (two instructions each, 14 a line) rather than
// keep them in registers.
[[gnu::target("avx2")]] inline __m256i opaque(__m256i value) {
    asm("" : "+x"(value));
    return value;
}

[[gnu::target("avx2")]] inline constants make_constants() {
    return {_mm256_setzero_si256(),        opaque(_mm256_set1_epi8(0x20)),   opaque(_mm256_set1_epi8('0')),
            opaque(_mm256_set1_epi8('a')), opaque(_mm256_set1_epi8(0x76)),   opaque(_mm256_set1_epi8(0x7A)),
            opaque(_mm256_set1_epi8(10)),  opaque(_mm256_set1_epi16(0x0110))};
}

// Digit values of 32 characters; a non-digit sets the high bit of its byte in bad (the other
// bits are not 0 either way): c - '0' above 9 and (c | 0x20) - 'a' above 5, pushed past 0x7F
// by a saturating add.
[[gnu::target("avx2")]] inline __m256i digit_values(__m256i chars, const constants& k, __m256i& bad) {
    const __m256i decimal = _mm256_sub_epi8(chars, k.zero_char);
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(chars, k.case_bit), k.a_char);
    bad = _mm256_min_epu8(_mm256_adds_epu8(decimal, k.past_nine), _mm256_adds_epu8(letter, k.past_five));
    return _mm256_min_epu8(decimal, _mm256_add_epi8(letter, k.ten));
}

[[gnu::target("avx2")]] inline __m256i load(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

[[gnu::target("avx2")]] inline __m256i keep_mask(std::ptrdiff_t n) {
    return load(sse2::keep_first.data() + 64 - n);
}

// The SIM header from the head's bytes: the places of count, address high and address low, and
// the lead, the 3 added to the count, and the tag (0x80: a zero).
inline constexpr std::array<std::uint8_t, 16> header_order = {0x80, 0, 0x80, 1, 2, 4, 5, 6};
inline constexpr std::array<std::uint8_t, 16> header_add = {sim_lead, 3, sim_tag};

// The 32 bytes from the 64 digits at text, and where the digits were bad.
struct step {
    __m256i bytes;
    __m256i bad_first;
    __m256i bad_second;
};

[[gnu::target("avx2")]] inline step decode_step(const char* text, const constants& k) {
    step s;
    // Sixteen bytes, in 16-bit lanes, from each 32 digit values: 16 times the first plus the
    // second of each pair.
    const __m256i first = _mm256_maddubs_epi16(digit_values(load(text), k, s.bad_first), k.weights);
    const __m256i second = _mm256_maddubs_epi16(digit_values(load(text + 32), k, s.bad_second), k.weights);
    // The pack works within 128-bit halves: put the quarters back in order.
    s.bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    return s;
}

// The whole-line steps of the usual path. A step reads 64 characters and writes 32 bytes, so
// the last step of a run reads up to 62 characters past its digits and writes up to 31 bytes
// past its bytes; the caller sees that both lie in its buffers.
struct line_steps {
    // Characters read and bytes written past a run's digits and bytes, at most.
    static constexpr std::size_t over_read = 62;
    static constexpr std::size_t over_write = 31;
    static constexpr std::array<std::uint8_t, 2> constant_lengths = {16, 32};
    static constexpr std::size_t head_bytes = 32;
    static constexpr std::size_t step_bytes = 32;
    // Runs of none to two steps past the head, every record that is not split, are written out.
    static constexpr std::size_t written_out_steps = 3;
    using constants = avx2::constants;
    struct digits {
        __m256i bad;                   // the whole steps' bad digits, or'ed
        __m256i sum;                   // the bytes added lane by lane, modulo 256: so is their sum
        bool short_of_digits = false;  // the last step has a non-digit among the record's
    };
    using head = step;

    [[gnu::target("avx2,bmi")]] static constants make_constants() { return avx2::make_constants(); }

    // The SIM header at out, lead, count + 3, tag and address, from the head's bytes (count,
    // address, type, data) at out + 1: one shuffle and one add, the three bytes after the header
    // stored again as they are. The record holds at most sim_max_data bytes.
    [[gnu::target("avx2,bmi")]] static void put_sim_header(std::uint8_t* out, const head& h, std::size_t,
                                                           const constants&) {
        const __m128i bytes = _mm256_castsi256_si128(h.bytes);
        const __m128i header = _mm_add_epi8(_mm_shuffle_epi8(bytes, sse2::load(header_order.data())),
                                            sse2::load(header_add.data()));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), header);
    }

    [[gnu::target("avx2,bmi")]] static digits start(const constants& k) { return {k.zero, k.zero}; }

    [[gnu::target("avx2,bmi")]] static void store(std::uint8_t* out, __m256i bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }

    template <bool with_sum>
    [[gnu::target("avx2,bmi")]] static void add(digits& d, __m256i bad, __m256i bytes) {
        d.bad = _mm256_or_si256(d.bad, bad);
        if constexpr (with_sum) d.sum = _mm256_add_epi8(d.sum, bytes);
    }

    // Only the first n bytes of the head count (n at most 32): a bitmap of the step's bad digits,
    // one bit a character, whose first set bit must lie past the record's 2n digits.
    template <bool with_sum>
    [[gnu::target("avx2,bmi")]] static void add_first(digits& d, const step& s, std::size_t n) {
        const std::uint64_t bad_chars =
            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(s.bad_first))} |
            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(s.bad_second))} << 32;
        d.short_of_digits = _tzcnt_u64(bad_chars) < 2 * n;
        if constexpr (with_sum)
            d.sum =
                _mm256_add_epi8(d.sum, _mm256_and_si256(s.bytes, keep_mask(static_cast<std::ptrdiff_t>(n))));
    }

    template <bool>
    [[gnu::target("avx2,bmi")]] static head decode_head(const char* text, std::uint8_t* out,
                                                        const constants& k) {
        const step s = decode_step(text, k);
        store(out, s.bytes);
        return s;
    }

    // All of the head counts, or (not whole) only its first n bytes.
    template <bool with_sum, bool whole>
    [[gnu::target("avx2,bmi")]] static void take_head(digits& d, const head& h, std::size_t n,
                                                      const constants&) {
        if constexpr (whole)
            add<with_sum>(d, _mm256_or_si256(h.bad_first, h.bad_second), h.bytes);
        else
            add_first<with_sum>(d, h, n);
    }

    // The whole steps, then the last, of which only the first n bytes count.
    template <bool with_sum>
    [[gnu::target("avx2,bmi")]] static void decode_whole(const char* text, std::uint8_t* out, digits& d,
                                                         const constants& k) {
        const step s = decode_step(text, k);
        store(out, s.bytes);
        add<with_sum>(d, _mm256_or_si256(s.bad_first, s.bad_second), s.bytes);
    }

    // n bytes in `steps` steps (or as many as they need): whole steps, then a last one that ends
    // at the run's end. That one backs into the bytes before it (the head's, when it is the only
    // one), decodes them again to the same values, and adds only its own to the sum: no step of
    // a run reads or writes past it, and its digits need no mask.
    template <bool with_sum, std::size_t steps>
    [[gnu::target("avx2,bmi")]] static void decode_run(const char* text, std::uint8_t* out, std::size_t n,
                                                       digits& d, const constants& k) {
        std::size_t i = 0;
        if constexpr (steps == run_of_any_steps) {
            if constexpr (with_sum) {
                // Counted down: beside the sum, the loop then keeps its count in a register rather
                // than n on the stack (callgrind: 27 instructions fewer a 255-byte line).
                for (std::size_t whole = (n - 1) / step_bytes; whole != 0; --whole, i += step_bytes)
                    decode_whole<with_sum>(text + 2 * i, out + i, d, k);
            } else {
                for (; n - i > step_bytes; i += step_bytes)
                    decode_whole<with_sum>(text + 2 * i, out + i, d, k);
            }
        } else {
            for (std::size_t step = 1; step < steps; ++step, i += step_bytes)
                decode_whole<with_sum>(text + 2 * i, out + i, d, k);
        }
        const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(step_bytes);
        const step s = decode_step(text + 2 * last, k);
        store(out + last, s.bytes);
        const __m256i own =
            _mm256_andnot_si256(keep_mask(static_cast<std::ptrdiff_t>(step_bytes - (n - i))), s.bytes);
        add<with_sum>(d, _mm256_or_si256(s.bad_first, s.bad_second), own);
    }

    // Moves n bytes (1 to 255) up to dst, at or past src, which they may overlap: the first 32
    // loaded before any store, the rest moved from the end down, each store clear of the bytes
    // still to load. When n is less than 32, writes up to 31 bytes past dst + n and reads as
    // many past src + n.
    [[gnu::target("avx2,bmi")]] static void move_up(std::uint8_t* dst, const std::uint8_t* src,
                                                    std::size_t n) {
        const __m256i first = load(src);
        for (std::size_t i = n; i > 32; i -= 32) store(dst + i - 32, load(src + i - 32));
        store(dst, first);
    }

    // Whether every character was a digit and, with the sum, the bytes summed to 0 modulo 256:
    // one sum of absolute differences gives four 64-bit sums of the lanes; their low bytes,
    // added byte by byte across the quarters, hold the bytes' sum modulo 256 in every quarter.
    template <bool with_sum>
    [[gnu::target("avx2,bmi")]] static bool right(const digits& d, const constants& k) {
        // A line of one step has no whole steps: the compiler drops the test of their bits.
        if (d.short_of_digits || _mm256_movemask_epi8(d.bad) != 0) return false;
        if constexpr (!with_sum) return true;
        const __m256i quarters = _mm256_sad_epu8(d.sum, k.zero);
        const __m256i halves = _mm256_add_epi8(quarters, _mm256_permute4x64_epi64(quarters, 0x4E));
        const __m256i sums = _mm256_add_epi8(halves, _mm256_shuffle_epi32(halves, 0x4E));
        return static_cast<std::uint8_t>(_mm256_cvtsi256_si32(sums)) == 0;
    }
};

static_assert(line_kernel<line_steps>);

}  // namespace ihex2sim::avx2

template <>
struct ihex2sim::line_steps_of<ihex2sim::hex_kernel::avx2> {
    using type = ihex2sim::avx2::line_steps;
};
#endif
