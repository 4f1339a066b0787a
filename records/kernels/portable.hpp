// The portable hex kernel, for processors without a vector kernel (and for x86-64 builds that
// ask for it, or runs that force it): plain integer code, correct on either byte order. Two
// bytes per step, through two 64K-entry tables of pairs of digits whose entries also carry the
// byte for the checksum and a mark for a non-digit, so that one add a word gathers all three.
// Its loop of words is unrolled for 16 and 32 data bytes, its constant lengths.
// Measured with callgrind (bench/record_lengths.py, the default mode): 2.28 M instructions per
// MB of 16-byte CRLF records (103 a line), 2.01 M of 32-byte ones (155), 2.79 M of 255-byte
// ones (1461); the sum is made in either mode, the strict rules only test it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "records/hex_pairs.hpp"
#include "records/kernels/line_kernel.hpp"

namespace ihex2sim::portable {

// Two output bytes are written as one 16-bit word, so each of a word's two pairs of digits has
// a table of its own. An entry holds the byte the pair spells three ways: in its place in the
// word for this machine's byte order (bits 0-15), again at bit 24 for the sum, or, for a pair
// that is not two digits, pair_invalid alone. A word is the sum of its two entries, and a run's
// words are summed too: the 16-bit parts of up to 256 words stay below bit 24, so bits 24-31
// hold the bytes' sum modulo 256, and the sums below bit 41 leave bit 48 up to a count of
// the non-digit pairs. Two bytes then cost two pair loads, two table loads, one add, one store
// and one add to the run.
inline constexpr std::uint64_t pair_invalid = std::uint64_t{1} << 48;
inline constexpr unsigned sum_shift = 24;

struct placed_pair_table {
    std::array<std::uint64_t, 0x10000> value{};
};

constexpr placed_pair_table make_placed_pair_table(unsigned shift) {
    placed_pair_table t;
    for (std::size_t pair = 0; pair < t.value.size(); ++pair) {
        const std::uint16_t byte = hex_pairs.value[pair];
        t.value[pair] = (byte & hex_invalid) != 0
                            ? pair_invalid
                            : std::uint64_t{byte} << shift | std::uint64_t{byte} << sum_shift;
    }
    return t;
}

inline constexpr bool little_endian = std::endian::native == std::endian::little;
inline constexpr placed_pair_table first_of_word = make_placed_pair_table(little_endian ? 0 : 8);
inline constexpr placed_pair_table second_of_word = make_placed_pair_table(little_endian ? 8 : 0);
// The table whose bytes stand in the entries' low 8 bits: the odd byte at a run's end.
inline constexpr const placed_pair_table& low_byte = little_endian ? first_of_word : second_of_word;

// Whether words (or'ed or summed) hold a pair that is not two digits.
inline bool any_invalid(std::uint64_t words) { return words >> 48 != 0; }

inline std::uint16_t load_pair(const char* text) {
    std::uint16_t pair;
    std::memcpy(&pair, text, sizeof pair);
    return pair;
}

// The two bytes spelt by the four digits at text, as a word in memory order in bits 0-15, with
// their sum and pair_invalid for each pair that is not two digits.
inline std::uint64_t decode_word(const char* text) {
    return first_of_word.value[load_pair(text)] + second_of_word.value[load_pair(text + 2)];
}

inline void store_word(std::uint8_t* out, std::uint64_t word) {
    const auto bytes = static_cast<std::uint16_t>(word);
    std::memcpy(out, &bytes, sizeof bytes);
}

// Decodes the even number `count` of bytes from the digits at text, word by word; the words
// or'ed together, so a pair_invalid is set if a character is not a digit. Each word is stored
// before the next is read: as the text may lie in the output, compilers then do not merge the
// stores into one wide store built with shifts, dearer than the stores themselves.
inline std::uint64_t decode_words(const char* text, std::uint8_t* out, std::size_t count) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < count; i += 2) {
        const std::uint64_t word = decode_word(text + 2 * i);
        store_word(out + i, word);
        seen |= word;
    }
    return seen;
}

// Decodes out.size() bytes from the 2 * out.size() digits at text; false if any character is
// not a digit (out then holds unspecified bytes). Sixteen bytes, the usual record, at a time,
// stopping at the first block with a bad digit (which also keeps compilers from vectorizing the
// loop: its table loads would become gathers, dearer than plain loads); then the words left and
// the odd byte. Nothing outside text's digits and out's bytes is touched.
inline bool decode_hex(const char* text, std::span<std::uint8_t> out) {
    constexpr std::size_t block = 16;
    const std::size_t n = out.size();
    std::uint8_t* const bytes = out.data();
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        if (any_invalid(decode_words(text + 2 * i, bytes + i, block))) return false;
    }
    std::uint64_t seen = decode_words(text + 2 * i, bytes + i, (n - i) & ~std::size_t{1});
    if (n % 2 != 0) {
        const std::uint64_t last = low_byte.value[load_pair(text + 2 * (n - 1))];
        seen |= last;
        bytes[n - 1] = static_cast<std::uint8_t>(last);
    }
    return !any_invalid(seen);
}

// The whole-line steps of the usual path. Exact: reads only the digits, writes only their
// bytes. The head is the four header bytes; a run is words, then the odd byte. Each word is
// added to the line's sum of words, in either mode: the sum is there for --strict at no cost.
struct line_steps {
    // Characters read and bytes written past a run's digits and bytes, at most.
    static constexpr std::size_t over_read = 0;
    static constexpr std::size_t over_write = 0;
    static constexpr std::array<std::uint8_t, 2> constant_lengths = {16, 32};
    static constexpr std::size_t head_bytes = 4;
    static constexpr std::size_t step_bytes = 2;
    static constexpr std::size_t written_out_steps = 0;
    struct constants {};  // the tables are the constants
    struct digits {
        std::uint64_t words = 0;  // the words summed: bits 24-31 the bytes' sum, any_invalid
    };
    using head = digits;

    [[gnu::always_inline]] static constants make_constants() { return {}; }

    [[gnu::always_inline]] static void put_sim_header(std::uint8_t* out, const head&, std::size_t len,
                                                      const constants&) {
        put_sim_header_from_head(out, len);
    }

    [[gnu::always_inline]] static digits start(const constants&) { return {}; }

    // The empty asm statement hides the sum from the compiler: else GCC vectorizes a long run's
    // loop, its table loads becoming emulated gathers that cost a sixth more.
    [[gnu::always_inline]] static void add_word(digits& d, std::uint8_t* out, std::uint64_t word) {
        store_word(out, word);
        d.words += word;
        asm("" : "+r"(d.words));
    }

    template <bool>
    [[gnu::always_inline]] static head decode_head(const char* text, std::uint8_t* out, const constants&) {
        head h;
        for (std::size_t i = 0; i < head_bytes; i += 2) add_word(h, out + i, decode_word(text + 2 * i));
        return h;
    }

    // A record has at least 5 bytes, more than the head: the head always counts whole.
    template <bool, bool>
    [[gnu::always_inline]] static void take_head(digits& d, const head& h, std::size_t, const constants&) {
        d.words += h.words;
    }

    // The run's length is never a constant: its words in a loop.
    template <bool, std::size_t>
    [[gnu::always_inline]] static void decode_run(const char* text, std::uint8_t* out, std::size_t n,
                                                  digits& d, const constants&) {
        for (std::size_t i = 0; i + 2 <= n; i += 2) add_word(d, out + i, decode_word(text + 2 * i));
        if (n % 2 != 0) {
            const std::uint64_t last = low_byte.value[load_pair(text + 2 * (n - 1))];
            out[n - 1] = static_cast<std::uint8_t>(last);
            d.words += last;
        }
    }

    // Moves n bytes up to dst, at or past src, which they may overlap: eight at a time from the
    // end down, the first eight loaded before any store (as the vector kernels move theirs, each
    // store clear of the bytes still to load), or byte by byte when there are fewer. Exact.
    [[gnu::always_inline]] static void move_up(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
        constexpr std::size_t word = sizeof(std::uint64_t);
        if (n < word) {
            for (std::size_t i = n; i != 0; --i) dst[i - 1] = src[i - 1];
            return;
        }
        std::uint64_t first;
        std::memcpy(&first, src, word);
        for (std::size_t i = n; i > word; i -= word) {
            std::uint64_t bytes;
            std::memcpy(&bytes, src + i - word, word);
            std::memcpy(dst + i - word, &bytes, word);
        }
        std::memcpy(dst, &first, word);
    }

    // Whether every character was a digit and, with the sum, the bytes summed to 0 modulo 256:
    // one test of the line's sum of words.
    template <bool with_sum>
    [[gnu::always_inline]] static bool right(const digits& d, const constants&) {
        constexpr std::uint64_t sum_bits = with_sum ? std::uint64_t{0xFF} << sum_shift : 0;
        return (d.words & (~std::uint64_t{0} << 48 | sum_bits)) == 0;
    }
};

static_assert(line_kernel<line_steps>);

}  // namespace ihex2sim::portable

template <>
struct ihex2sim::line_steps_of<ihex2sim::hex_kernel::portable> {
    using type = ihex2sim::portable::line_steps;
};
