// The SSE2 hex kernel, for every x86-64 processor: 32 digits, 16 bytes, a step. A character c
// is a digit when c - '0' is at most 9 or, with the case bit set, c - 'a' is at most 5
// (unsigned, so anything below wraps high); its value is then the smaller of c - '0' and
// (c | 0x20) - 'a' + 10; a saturating add pushes the differences above 9 and 5 past 0x7F, so
// that a non-digit sets its byte's high bit and one movemask gives the step's non-digits as a
// bitmap. The whole-line decoding of a 16-byte record (21 bytes with header and checksum) is
// one 8-byte head and one step; the last step's digits are tested by the bitmap, runs of up to
// two steps written out. Under --strict the bytes are added lane by lane, one add a step, and
// the lanes summed once a line. Measured with callgrind (bench/record_lengths.py, the default
// mode): 2.20 M instructions per MB of 16-byte CRLF records (99 a line), 1.88 M of 32-byte ones
// (145), 1.97 M of 255-byte ones (1028).
#pragma once

#include "records/kernels/x86.hpp"

#if IHEX2SIM_X86_KERNELS
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "records/hex_pairs.hpp"
#include "records/kernels/line_kernel.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim::sse2 {

// Made once per run of lines, so that the loop keeps them in registers.
struct constants {
    __m128i zero = _mm_setzero_si128();
    __m128i case_bit = _mm_set1_epi8(0x20);
    __m128i zero_char = _mm_set1_epi8('0');
    __m128i a_char = _mm_set1_epi8('a');
    __m128i past_nine = _mm_set1_epi8(0x76);  // a digit value above 9 plus this sets the high bit
    __m128i past_five = _mm_set1_epi8(0x7A);
    __m128i ten = _mm_set1_epi8(10);
};

// Digit values of 16 characters; a non-digit sets the high bit of its byte in bad (the other
// bits are not 0 either way): c - '0' above 9 and (c | 0x20) - 'a' above 5, pushed past 0x7F
// by a saturating add.
inline __m128i digit_values(__m128i chars, const constants& k, __m128i& bad) {
    const __m128i decimal = _mm_sub_epi8(chars, k.zero_char);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, k.case_bit), k.a_char);
    bad = _mm_min_epu8(_mm_adds_epu8(decimal, k.past_nine), _mm_adds_epu8(letter, k.past_five));
    return _mm_min_epu8(decimal, _mm_add_epi8(letter, k.ten));
}

// Eight bytes from 16 digit values: each 16-bit lane holds the high nibble in its low byte
// (the first character) and the low nibble in its high byte.
inline __m128i join_nibbles(__m128i values, const constants&) {
    // The high nibble shifted up to bits 4-7 and the lane's high byte shifted out, no mask needed.
    return _mm_or_si128(_mm_srli_epi16(_mm_slli_epi16(values, 12), 8), _mm_srli_epi16(values, 8));
}

inline __m128i load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }

inline void store(void* at, __m128i bytes) { _mm_storeu_si128(static_cast<__m128i*>(at), bytes); }

// 64 ones, then 64 zeros: the bytes at (64 - n) keep the first n bytes of a vector (none when
// n is 0 or less).
alignas(64) inline constexpr std::array<std::uint8_t, 128> keep_first = [] {
    std::array<std::uint8_t, 128> keep{};
    for (std::size_t i = 0; i < 64; ++i) keep[i] = 0xFF;
    return keep;
}();

inline __m128i keep_mask(std::ptrdiff_t n) { return load(keep_first.data() + 64 - n); }

// The 16 bytes from the 32 digits at text, and where the digits were bad.
struct step {
    __m128i bytes;
    __m128i bad_first;
    __m128i bad_second;
};

inline step decode_step(const char* text, const constants& k) {
    step s;
    const __m128i first = join_nibbles(digit_values(load(text), k, s.bad_first), k);
    const __m128i second = join_nibbles(digit_values(load(text + 16), k, s.bad_second), k);
    s.bytes = _mm_packus_epi16(first, second);
    return s;
}

inline bool no_bad_byte(__m128i bad) { return _mm_movemask_epi8(bad) == 0; }

// A bitmap of a step's bad digits, one bit a character, and whether its first set bit lies past
// the first `chars` characters (at most 32).
inline bool digits_before_bad(int bad_first, int bad_second, std::size_t chars) {
    const std::uint64_t bad_chars = static_cast<std::uint64_t>(static_cast<std::uint32_t>(bad_second) << 16 |
                                                               static_cast<std::uint32_t>(bad_first)) |
                                    std::uint64_t{1} << 32;
    return static_cast<std::size_t>(__builtin_ctzll(bad_chars)) >= chars;
}

// Decodes out.size() bytes from the 2 * out.size() digits at text; false if any character is
// not a digit. Whole steps, then one that ends at the last byte and may overlap the one before
// it (the overlap is decoded twice, to the same bytes). Nothing outside text's digits and
// out's bytes is touched: the general path's kernel.
inline bool decode_hex(const char* text, std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    if (n < 16) return decode_hex_scalar(text, out);
    const constants k;
    __m128i bad = k.zero;
    const auto decode_16 = [&](std::size_t at) {
        const step s = decode_step(text + 2 * at, k);
        store(out.data() + at, s.bytes);
        bad = _mm_or_si128(bad, _mm_or_si128(s.bad_first, s.bad_second));
    };
    for (std::size_t i = 0; i + 16 <= n; i += 16) decode_16(i);
    if (n % 16 != 0) decode_16(n - 16);
    return no_bad_byte(bad);
}

// The whole-line steps of the usual path. A step reads 32 characters and writes 16 bytes, so
// the last step of a run reads up to 30 characters past its digits and writes up to 15 bytes
// past its bytes (the head, 16 and 8 past its own); the caller sees that both lie in its
// buffers.
struct line_steps {
    // Characters read and bytes written past a run's digits and bytes, at most.
    static constexpr std::size_t over_read = 30;
    static constexpr std::size_t over_write = 15;
    static constexpr std::array<std::uint8_t, 2> constant_lengths = {16, 32};
    static constexpr std::size_t head_bytes = 8;
    static constexpr std::size_t step_bytes = 16;
    // Runs of none to two steps past the head, every record up to 35 bytes, are written out.
    static constexpr std::size_t written_out_steps = 3;
    using constants = sse2::constants;
    struct digits {
        __m128i bad;                   // the whole steps' bad digits, or'ed
        __m128i sum;                   // the bytes added lane by lane, modulo 256: so is their sum
        bool short_of_digits = false;  // the last step has a non-digit among the record's
    };
    struct head {
        __m128i bytes;  // eight, then zeros
        __m128i bad;
    };

    [[gnu::always_inline]] static constants make_constants() { return {}; }

    // The SIM header at out, lead, count + 3, tag and address, from the head's bytes (count,
    // address, type) taken from its register; the record holds at most sim_max_data bytes.
    [[gnu::always_inline]] static void put_sim_header(std::uint8_t* out, const head& h, std::size_t len,
                                                      const constants&) {
        const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(h.bytes));  // x86: the count lowest
        const std::uint32_t lead = std::uint32_t{sim_lead} | static_cast<std::uint32_t>(len + 3) << 8 |
                                   std::uint32_t{sim_tag} << 16 | (bytes & 0xFF00) << 16;
        std::memcpy(out, &lead, sizeof lead);
        out[4] = static_cast<std::uint8_t>(bytes >> 16);
    }

    [[gnu::always_inline]] static digits start(const constants& k) { return {k.zero, k.zero}; }

    template <bool with_sum>
    [[gnu::always_inline]] static void add(digits& d, __m128i bad, __m128i bytes) {
        d.bad = _mm_or_si128(d.bad, bad);
        if constexpr (with_sum) d.sum = _mm_add_epi8(d.sum, bytes);
    }

    // Only the first n bytes of the step count (n at most 16).
    template <bool with_sum>
    [[gnu::always_inline]] static void add_first(digits& d, const step& s, std::size_t n) {
        d.short_of_digits =
            !digits_before_bad(_mm_movemask_epi8(s.bad_first), _mm_movemask_epi8(s.bad_second), 2 * n);
        if constexpr (with_sum)
            d.sum = _mm_add_epi8(d.sum, _mm_and_si128(s.bytes, keep_mask(static_cast<std::ptrdiff_t>(n))));
    }

    // Eight bytes from 16 digits, the header and what follows: one vector, where a step is two.
    template <bool>
    [[gnu::always_inline]] static head decode_head(const char* text, std::uint8_t* out, const constants& k) {
        head h;
        h.bytes = _mm_packus_epi16(join_nibbles(digit_values(load(text), k, h.bad), k), k.zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), h.bytes);
        return h;
    }

    // All of the head counts, or (not whole) only its first n bytes.
    template <bool with_sum, bool whole>
    [[gnu::always_inline]] static void take_head(digits& d, const head& h, std::size_t n, const constants&) {
        if constexpr (whole) {
            add<with_sum>(d, h.bad, h.bytes);
        } else {
            d.short_of_digits = !digits_before_bad(_mm_movemask_epi8(h.bad), 0, 2 * n);
            if constexpr (with_sum)
                d.sum =
                    _mm_add_epi8(d.sum, _mm_and_si128(h.bytes, keep_mask(static_cast<std::ptrdiff_t>(n))));
        }
    }

    template <bool with_sum>
    [[gnu::always_inline]] static void decode_whole(const char* text, std::uint8_t* out, digits& d,
                                                    const constants& k) {
        const step s = decode_step(text, k);
        store(out, s.bytes);
        add<with_sum>(d, _mm_or_si128(s.bad_first, s.bad_second), s.bytes);
    }

    // n bytes in `steps` steps (or as many as they need): whole steps, then the last, of which
    // only the first bytes count.
    template <bool with_sum, std::size_t steps>
    [[gnu::always_inline]] static void decode_run(const char* text, std::uint8_t* out, std::size_t n,
                                                  digits& d, const constants& k) {
        std::size_t i = 0;
        if constexpr (steps == run_of_any_steps) {
            for (; n - i > step_bytes; i += step_bytes) decode_whole<with_sum>(text + 2 * i, out + i, d, k);
        } else {
            for (std::size_t step = 1; step < steps; ++step, i += step_bytes)
                decode_whole<with_sum>(text + 2 * i, out + i, d, k);
        }
        const step s = decode_step(text + 2 * i, k);
        store(out + i, s.bytes);
        add_first<with_sum>(d, s, n - i);
    }

    // Moves n bytes (1 to 255) up to dst, at or past src, which they may overlap: the first 16
    // loaded before any store, the rest moved from the end down, each store clear of the bytes
    // still to load. When n is less than 16, writes up to 15 bytes past dst + n and reads as
    // many past src + n.
    [[gnu::always_inline]] static void move_up(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
        const __m128i first = load(src);
        for (std::size_t i = n; i > step_bytes; i -= step_bytes)
            store(dst + i - step_bytes, load(src + i - step_bytes));
        store(dst, first);
    }

    // Whether every character was a digit and, with the sum, the bytes summed to 0 modulo 256:
    // the lanes summed once, by one sum of absolute differences, whose two halves' low bytes
    // add to the bytes' sum.
    template <bool with_sum>
    [[gnu::always_inline]] static bool right(const digits& d, const constants& k) {
        // A line of no whole step: the compiler drops the test of their bits.
        if (d.short_of_digits || !no_bad_byte(d.bad)) return false;
        if constexpr (!with_sum) return true;
        const __m128i halves = _mm_sad_epu8(d.sum, k.zero);
        return static_cast<std::uint8_t>(_mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4)) == 0;
    }
};

static_assert(line_kernel<line_steps>);

}  // namespace ihex2sim::sse2

template <>
struct ihex2sim::line_steps_of<ihex2sim::hex_kernel::sse2> {
    using type = ihex2sim::sse2::line_steps;
};
#endif
