// Hexadecimal digits of Intel HEX text: decoding and validation together, so that the hot path
// tests for a bad digit once per field or record instead of once per character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ihex2sim {

// hex_invalid is a bit no byte value has: set in a decoded value, it marks a non-digit.
inline constexpr std::uint16_t hex_invalid = 0x100;

constexpr std::uint16_t digit_value(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint16_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint16_t>(c - 'a' + 10);
    return hex_invalid;
}

// The byte spelt by every pair of characters (the first in the low byte of the index), or
// hex_invalid: one load decodes and validates a field.
struct pair_table {
    std::array<std::uint16_t, 0x10000> value{};
};

constexpr pair_table make_pair_table() {
    pair_table t;
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const unsigned high = digit_value(first);
            const unsigned low = digit_value(second);
            t.value[first | second << 8] =
                static_cast<std::uint16_t>(((high | low) & hex_invalid) != 0 ? hex_invalid : high << 4 | low);
        }
    }
    return t;
}

inline constexpr pair_table hex_pairs = make_pair_table();

inline bool is_hex_digit(char c) { return digit_value(static_cast<unsigned char>(c)) != hex_invalid; }

// The byte spelt by two digits, with hex_invalid set if either is not a digit.
inline std::uint16_t hex_pair(const char* text) {
    const auto first = static_cast<unsigned char>(text[0]);
    const auto second = static_cast<unsigned char>(text[1]);
    return hex_pairs.value[first | second << 8];
}

// Decodes out.size() bytes from the 2 * out.size() digits at text, one pair at a time; false
// if any character is not a digit (out then holds unspecified bytes).
bool decode_hex_scalar(const char* text, std::span<std::uint8_t> out);

// decode_hex: the same, sixteen bytes at a time with SSE2 where the target has it (every
// x86-64), else decode_hex_scalar. Inline: it is the hot path's inner loop.
#if defined(__SSE2__)
namespace simd {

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

}  // namespace simd

// Whole blocks of 16 bytes, then one block that ends at the last byte and may overlap the one
// before it (the overlap is decoded twice, to the same bytes). Nothing outside text's digits
// and out's bytes is touched.
inline bool decode_hex(const char* text, std::span<std::uint8_t> out) {
    const std::size_t n = out.size();
    if (n < 8) return decode_hex_scalar(text, out);
    const simd::digit_constants k;
    __m128i bad = k.zero;
    std::uint8_t* bytes = out.data();
    if (n < 16) {
        simd::decode_8(text, bytes, k, bad);
        simd::decode_8(text + 2 * (n - 8), bytes + n - 8, k, bad);
    } else {
        for (std::size_t i = 0; i + 16 <= n; i += 16) simd::decode_16(text + 2 * i, bytes + i, k, bad);
        if (n % 16 != 0) simd::decode_16(text + 2 * (n - 16), bytes + n - 16, k, bad);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, k.zero)) == 0xFFFF;
}
#else
inline bool decode_hex(const char* text, std::span<std::uint8_t> out) { return decode_hex_scalar(text, out); }
#endif

// Index of the first character of text that is not a hexadecimal digit, or text.size().
inline std::size_t first_non_hex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_hex_digit(text[i])) ++i;
    return i;
}

}  // namespace ihex2sim
