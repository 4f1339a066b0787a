// The SSE2 hex kernel: sixteen bytes at a time, for every x86-64 processor.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/hex_pairs.hpp"

namespace ihex2sim::sse2 {

struct digit_constants {
    __m128i zero = _mm_setzero_si128();
    __m128i case_bit = _mm_set1_epi8(0x20);
    __m128i zero_char = _mm_set1_epi8('0');
    __m128i a_char = _mm_set1_epi8('a');
    __m128i nine = _mm_set1_epi8(9);
    __m128i five = _mm_set1_epi8(5);
    __m128i ten = _mm_set1_epi8(10);
    __m128i low_bytes = _mm_set1_epi16(0x00FF);
};

// Digit values of 16 characters. A character c is a digit when c - '0' is at most 9 or, with
// the case bit set, c - 'a' is at most 5 (unsigned, so anything below wraps high); its value
// is then the smaller of c - '0' and (c | 0x20) - 'a' + 10. A non-digit leaves a non-zero
// byte in `bad`.
inline __m128i digit_values(__m128i chars, const digit_constants& k, __m128i& bad) {
    const __m128i decimal = _mm_sub_epi8(chars, k.zero_char);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, k.case_bit), k.a_char);
    bad = _mm_or_si128(bad, _mm_min_epu8(_mm_subs_epu8(decimal, k.nine), _mm_subs_epu8(letter, k.five)));
    return _mm_min_epu8(decimal, _mm_add_epi8(letter, k.ten));
}

// Eight bytes from 16 digit values: each 16-bit lane holds the high nibble in its low byte
// (the first character) and the low nibble in its high byte.
inline __m128i join_nibbles(__m128i values, const digit_constants& k) {
    const __m128i joined = _mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_epi16(values, 8));
    return _mm_and_si128(joined, k.low_bytes);
}

inline __m128i load(const char* text) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)); }

// Sixteen bytes from the 32 digits at text.
inline void decode_16(const char* text, std::uint8_t* out, const digit_constants& k, __m128i& bad) {
    const __m128i first = join_nibbles(digit_values(load(text), k, bad), k);
    const __m128i second = join_nibbles(digit_values(load(text + 16), k, bad), k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(first, second));
}

// Eight bytes from the 16 digits at text.
inline void decode_8(const char* text, std::uint8_t* out, const digit_constants& k, __m128i& bad) {
    const __m128i bytes = join_nibbles(digit_values(load(text), k, bad), k);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
}

// Decodes out.size() bytes from the 2 * out.size() digits at text; false if any character is
// not a digit. Whole blocks of 16 bytes, then one block that ends at the last byte and may
// overlap the one before it (the overlap is decoded twice, to the same bytes). Nothing outside
// text's digits and out's bytes is touched.
inline bool decode_hex(const char* text, std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    if (n < 8) return decode_hex_scalar(text, out);
    const digit_constants k;
    __m128i bad = k.zero;
    std::uint8_t* bytes = out.data();
    if (n < 16) {
        decode_8(text, bytes, k, bad);
        decode_8(text + 2 * (n - 8), bytes + n - 8, k, bad);
    } else {
        for (std::size_t i = 0; i + 16 <= n; i += 16) decode_16(text + 2 * i, bytes + i, k, bad);
        if (n % 16 != 0) decode_16(text + 2 * (n - 16), bytes + n - 16, k, bad);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, k.zero)) == 0xFFFF;
}

}  // namespace ihex2sim::sse2
#endif
