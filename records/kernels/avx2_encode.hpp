// The AVX2 writing of the usual HEX line (sim2ihex's writer on processors with AVX2, chosen at
// run time, so its functions carry the target themselves): a data record of 16 bytes, count,
// address, type, data and checksum, as 21 bytes in two 128-bit halves, the header and the first
// 12 data bytes, then the last 4 and the checksum; each nibble made a digit by one table
// lookup (vpshufb) of "0123456789ABCDEF", the nibbles interleaved high first. The bytes summed
// with sums of absolute differences against zero. Measured with callgrind (docs/performance.md):
// sim2ihex spends 44 instructions on a 16-byte record, reading and checking it included (109
// with the SSE2 steps of the general writer).
#pragma once

#include "records/kernels/avx2.hpp"
#include "records/kernels/x86.hpp"

#if IHEX2SIM_X86_KERNELS
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ihex2sim::avx2 {

struct encode_constants {
    __m256i low_nibble;
    __m256i digits;             // "0123456789ABCDEF" in each half
    std::uint16_t line_end;     // LF, or CR LF, as the two bytes stored after the digits
    std::size_t line_end_size;  // 1 or 2
};

[[gnu::target("avx2")]] inline encode_constants make_encode_constants(bool crlf) {
    const std::array<char, 2> end = crlf ? std::array<char, 2>{'\r', '\n'} : std::array<char, 2>{'\n', '\0'};
    return {opaque(_mm256_set1_epi8(0x0F)),
            opaque(_mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E',
                                    'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                    'E', 'F')),
            std::bit_cast<std::uint16_t>(end), crlf ? std::size_t{2} : std::size_t{1}};
}

// The line end after the digits at at, as one store of two bytes; where it ends.
inline char* put_line_end(char* at, const encode_constants& k) {
    std::memcpy(at, &k.line_end, sizeof k.line_end);
    return at + k.line_end_size;
}

// The 42 digits of a data record of the 16 bytes at data at `address`. Writes 6 characters more,
// past the digits, for the line end to cover.
[[gnu::target("avx2")]] inline char* put_usual_record_digits(char* at, std::uint16_t address,
                                                             const std::uint8_t* data,
                                                             const encode_constants& k) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    const int header = 16 | __builtin_bswap16(address) << 8;  // count, address high byte first, type 0
    const __m128i head = _mm_or_si128(_mm_cvtsi32_si128(header), _mm_slli_si128(bytes, 4));
    const __m128i last = _mm_srli_si128(bytes, 12);
    const __m128i sums =
        _mm_add_epi64(_mm_sad_epu8(head, _mm_setzero_si128()), _mm_sad_epu8(last, _mm_setzero_si128()));
    const int sum = _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    const __m128i tail = _mm_insert_epi8(last, static_cast<char>(-sum), 4);
    const __m256i record = _mm256_inserti128_si256(_mm256_castsi128_si256(head), tail, 1);
    const __m256i high =
        _mm256_shuffle_epi8(k.digits, _mm256_and_si256(_mm256_srli_epi16(record, 4), k.low_nibble));
    const __m256i low = _mm256_shuffle_epi8(k.digits, _mm256_and_si256(record, k.low_nibble));
    const __m256i first = _mm256_unpacklo_epi8(high, low);  // of each half's bytes 0-7
    const __m256i second = _mm256_unpackhi_epi8(high, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm256_castsi256_si128(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm256_extracti128_si256(first, 1));
    return at + 42;
}

}  // namespace ihex2sim::avx2
#endif
