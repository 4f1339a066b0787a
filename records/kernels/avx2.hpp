// The AVX2 hex kernel, for the x86-64 processors that have AVX2 (chosen at run time, so its
// functions carry the target themselves and the build runs on any x86-64): 64 digits, 32
// bytes, a step. The digit test is the SSE2 kernel's on twice the width; the nibbles are
// joined by one multiply-add. A 16-byte record, header, data and checksum, is one step.
// Measured with callgrind: a 16-byte CRLF line costs about 80 instructions in all, the usual
// path included.
#pragma once

#include "records/kernels/sse2.hpp"

#if IHEX2SIM_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "records/hex_pairs.hpp"

namespace ihex2sim::avx2 {

// Digit values of 32 characters; a non-digit leaves a non-zero byte in bad.
[[gnu::target("avx2")]] inline __m256i digit_values(__m256i chars, __m256i& bad) {
    const __m256i decimal = _mm256_sub_epi8(chars, _mm256_set1_epi8('0'));
    const __m256i letter =
        _mm256_sub_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    bad = _mm256_min_epu8(_mm256_subs_epu8(decimal, _mm256_set1_epi8(9)),
                          _mm256_subs_epu8(letter, _mm256_set1_epi8(5)));
    return _mm256_min_epu8(decimal, _mm256_add_epi8(letter, _mm256_set1_epi8(10)));
}

// Sixteen bytes, in 16-bit lanes, from 32 digit values: the first of each pair times 16 plus
// the second.
[[gnu::target("avx2")]] inline __m256i join_nibbles(__m256i values) {
    return _mm256_maddubs_epi16(values, _mm256_set1_epi16(0x0110));
}

[[gnu::target("avx2")]] inline __m256i load(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

[[gnu::target("avx2")]] inline __m256i keep_mask(std::ptrdiff_t n) {
    return load(sse2::keep_first.data() + 64 - n);
}

// The 32 bytes from the 64 digits at text, and where the digits were bad.
struct step {
    __m256i bytes;
    __m256i bad_first;
    __m256i bad_second;
};

[[gnu::target("avx2")]] inline step decode_step(const char* text) {
    step s;
    const __m256i first = join_nibbles(digit_values(load(text), s.bad_first));
    const __m256i second = join_nibbles(digit_values(load(text + 32), s.bad_second));
    // The pack works within 128-bit halves: put the quarters back in order.
    s.bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    return s;
}

// The whole-line steps of the usual path. A step reads 64 characters and writes 32 bytes, so
// the last step of a run reads up to 62 characters past its digits and writes up to 31 bytes
// past its bytes; the caller sees that both lie in its buffers.
struct line_steps {
    static constexpr std::size_t head_bytes = 32;
    struct digits {
        __m256i bad;
        __m256i sums;  // four 64-bit sums of bytes
    };
    using head = step;

    [[gnu::target("avx2")]] static digits start() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }

    [[gnu::target("avx2")]] static void store(std::uint8_t* out, __m256i bytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }

    template <bool with_sum>
    [[gnu::target("avx2")]] static void add(digits& d, __m256i bad, __m256i bytes) {
        d.bad = _mm256_or_si256(d.bad, bad);
        if constexpr (with_sum) d.sums = _mm256_add_epi64(d.sums, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    }

    template <bool with_sum>
    [[gnu::target("avx2")]] static void add_whole(digits& d, const step& s) {
        add<with_sum>(d, _mm256_or_si256(s.bad_first, s.bad_second), s.bytes);
    }

    // Only the first n bytes of the step count (n at most 32).
    template <bool with_sum>
    [[gnu::target("avx2")]] static void add_first(digits& d, const step& s, std::size_t n) {
        const auto chars = static_cast<std::ptrdiff_t>(2 * n);
        const __m256i bad = _mm256_or_si256(_mm256_and_si256(s.bad_first, keep_mask(chars)),
                                            _mm256_and_si256(s.bad_second, keep_mask(chars - 32)));
        add<with_sum>(d, bad, _mm256_and_si256(s.bytes, keep_mask(static_cast<std::ptrdiff_t>(n))));
    }

    template <bool>
    [[gnu::target("avx2")]] static head decode_head(const char* text, std::uint8_t* out) {
        const step s = decode_step(text);
        store(out, s.bytes);
        return s;
    }

    template <bool with_sum>
    [[gnu::target("avx2")]] static void take_head(digits& d, const head& h, std::size_t n) {
        if (n < head_bytes)
            add_first<with_sum>(d, h, n);
        else
            add_whole<with_sum>(d, h);
    }

    template <bool with_sum>
    [[gnu::target("avx2")]] static void decode_run(const char* text, std::uint8_t* out, std::size_t n,
                                                   digits& d) {
        std::size_t i = 0;
        for (; n - i > head_bytes; i += head_bytes) {
            const step s = decode_step(text + 2 * i);
            store(out + i, s.bytes);
            add_whole<with_sum>(d, s);
        }
        const step s = decode_step(text + 2 * i);
        store(out + i, s.bytes);
        add_first<with_sum>(d, s, n - i);
    }

    [[gnu::target("avx2")]] static digit_run result(const digits& d) {
        const __m128i halves =
            _mm_add_epi64(_mm256_castsi256_si128(d.sums), _mm256_extracti128_si256(d.sums, 1));
        const __m128i sum = _mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves));
        return {_mm256_testz_si256(d.bad, d.bad) != 0, static_cast<std::uint8_t>(_mm_cvtsi128_si32(sum))};
    }
};

}  // namespace ihex2sim::avx2
#endif
