// The portable hex kernel, for processors without a vector kernel (and for x86-64 builds that
// ask for it, or runs that force it): plain integer code, correct on either byte order. Two
// bytes per step, through two 64K-entry tables of pairs of digits. Measured with callgrind
// (bench/compare.py): 2.71 M instructions per MB of 16-byte CRLF records, 3.01 M of 255-byte
// ones, +44% and +17% with --strict (its sum costs three instructions a word).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "records/hex_pairs.hpp"

namespace ihex2sim::portable {

// Two output bytes are written as one 16-bit word, so each of a word's two pairs of digits has
// a table of its own: the byte the pair spells, already in its place in the word for this
// machine's byte order, or pair_invalid, a bit above the word. Two bytes then cost two pair
// loads, two table loads, one "or" and one store.
inline constexpr std::uint32_t pair_invalid = std::uint32_t{hex_invalid} << 8;

struct placed_pair_table {
    std::array<std::uint32_t, 0x10000> value{};
};

constexpr placed_pair_table make_placed_pair_table(unsigned shift) {
    placed_pair_table t;
    for (std::size_t pair = 0; pair < t.value.size(); ++pair) {
        const std::uint16_t byte = hex_pairs.value[pair];
        t.value[pair] = (byte & hex_invalid) != 0 ? pair_invalid : std::uint32_t{byte} << shift;
    }
    return t;
}

inline constexpr bool little_endian = std::endian::native == std::endian::little;
inline constexpr placed_pair_table first_of_word = make_placed_pair_table(little_endian ? 0 : 8);
inline constexpr placed_pair_table second_of_word = make_placed_pair_table(little_endian ? 8 : 0);

inline std::uint16_t load_pair(const char* text) {
    std::uint16_t pair;
    std::memcpy(&pair, text, sizeof pair);
    return pair;
}

// The two bytes spelt by the four digits at text, as a word in memory order, or pair_invalid.
inline std::uint32_t decode_word(const char* text) {
    return first_of_word.value[load_pair(text)] | second_of_word.value[load_pair(text + 2)];
}

inline void store_word(std::uint8_t* out, std::uint32_t word) {
    const auto bytes = static_cast<std::uint16_t>(word);
    std::memcpy(out, &bytes, sizeof bytes);
}

// Decodes the even number `count` of bytes from the digits at text, word by word; the words
// or'ed together, so pair_invalid is set if a character is not a digit. Each word is stored
// before the next is read: as the text may lie in the output, compilers then do not merge the
// stores into one wide store built with shifts, dearer than the stores themselves.
inline std::uint32_t decode_words(const char* text, std::uint8_t* out, std::size_t count) {
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < count; i += 2) {
        const std::uint32_t word = decode_word(text + 2 * i);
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
        if ((decode_words(text + 2 * i, bytes + i, block) & pair_invalid) != 0) return false;
    }
    std::uint32_t seen = decode_words(text + 2 * i, bytes + i, (n - i) & ~std::size_t{1});
    if (n % 2 != 0) {
        const std::uint16_t last = hex_pair(text + 2 * (n - 1));
        seen |= std::uint32_t{last} << 8;
        bytes[n - 1] = static_cast<std::uint8_t>(last);
    }
    return (seen & pair_invalid) == 0;
}

// The whole-line steps of the usual path. Exact: reads only the digits, writes only their
// bytes. The head is the four header bytes; a run is words, then the odd byte.
struct line_steps {
    // Characters read and bytes written past a run's digits and bytes, at most.
    static constexpr std::size_t over_read = 0;
    static constexpr std::size_t over_write = 0;
    static constexpr std::size_t head_bytes = 4;
    struct constants {};  // the tables are the constants
    struct digits {
        std::uint32_t seen = 0;  // the words or'ed: pair_invalid if a character is not a digit
        std::uint32_t sum = 0;   // its low byte: the sum of the bytes
    };
    using head = digits;

    [[gnu::always_inline]] static constants make_constants() { return {}; }

    [[gnu::always_inline]] static digits start(const constants&) { return {}; }

    template <bool with_sum>
    [[gnu::always_inline]] static void add_word(digits& d, std::uint32_t word) {
        d.seen |= word;
        // Either byte order: times 0x101, the word's second byte holds the sum of its two.
        if constexpr (with_sum) d.sum += word * 0x101 >> 8;
    }

    template <bool with_sum>
    [[gnu::always_inline]] static head decode_head(const char* text, std::uint8_t* out, const constants&) {
        head h;
        for (std::size_t i = 0; i < head_bytes; i += 2) {
            const std::uint32_t word = decode_word(text + 2 * i);
            store_word(out + i, word);
            add_word<with_sum>(h, word);
        }
        return h;
    }

    // A record has at least 5 bytes, more than the head: the head always counts whole.
    template <bool>
    [[gnu::always_inline]] static void take_head(digits& d, const head& h, std::size_t, const constants&) {
        d.seen |= h.seen;
        d.sum += h.sum;
    }

    template <bool with_sum>
    [[gnu::always_inline]] static void decode_run(const char* text, std::uint8_t* out, std::size_t n,
                                                  digits& d, const constants&) {
        for (std::size_t i = 0; i + 2 <= n; i += 2) {
            const std::uint32_t word = decode_word(text + 2 * i);
            store_word(out + i, word);
            add_word<with_sum>(d, word);
        }
        if (n % 2 != 0) {
            const std::uint16_t last = hex_pair(text + 2 * (n - 1));
            out[n - 1] = static_cast<std::uint8_t>(last);
            d.seen |= std::uint32_t{last} << 8;
            d.sum += last;
        }
    }

    [[gnu::always_inline]] static digit_run result(const digits& d, const constants&) {
        return {(d.seen & pair_invalid) == 0, static_cast<std::uint8_t>(d.sum)};
    }
};

}  // namespace ihex2sim::portable
