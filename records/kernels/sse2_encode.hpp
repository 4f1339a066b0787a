// The SSE2 step of writing HEX text (sim2ihex's writer): 16 bytes into 32 upper-case digits at
// a time, nibbles interleaved high first, each made a digit ('0' + n, and 7 more past 9), the
// bytes summed with one sum of absolute differences against zero. The bytes after the last
// whole 16 are left to the caller's byte-by-byte loop.
#pragma once

#include "records/kernels/x86.hpp"

#if IHEX2SIM_X86_KERNELS
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace ihex2sim::sse2 {

struct encoded_blocks {
    char* end;         // after the digits written
    std::size_t done;  // the bytes encoded: a multiple of 16
    unsigned sum;      // their sum
};

inline encoded_blocks encode_blocks(char* at, std::span<const std::uint8_t> data) {
    const __m128i low_nibble = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero_digit = _mm_set1_epi8('0');
    const __m128i letter_step = _mm_set1_epi8('A' - '0' - 10);
    const auto digits_of = [&](__m128i nibbles) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letter_step);
        return _mm_add_epi8(_mm_add_epi8(nibbles, zero_digit), letters);
    };
    __m128i sums = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= data.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + i));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble);
        const __m128i low = _mm_and_si128(bytes, low_nibble);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), digits_of(_mm_unpacklo_epi8(high, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), digits_of(_mm_unpackhi_epi8(high, low)));
        at += 32;
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    const unsigned sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
                         static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return {at, i, sum};
}

}  // namespace ihex2sim::sse2

#endif
