// Hexadecimal digits one pair at a time: a table that decodes and validates two characters in
// one load, for the header fields and for the few bytes the block kernels leave over.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace ihex2sim {

// hex_invalid is a bit no byte value has: set in a decoded value, it marks a non-digit.
inline constexpr std::uint16_t hex_invalid = 0x100;

constexpr std::uint16_t digit_value(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint16_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint16_t>(c - 'a' + 10);
    return hex_invalid;
}

// The byte spelt by every pair of characters, or hex_invalid: one load decodes and validates a
// field. The index is the pair read as one 16-bit word in the machine's byte order.
struct pair_table {
    std::array<std::uint16_t, 0x10000> value{};
};

constexpr pair_table make_pair_table() {
    pair_table t;
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const unsigned high = digit_value(first);
            const unsigned low = digit_value(second);
            const unsigned index =
                std::endian::native == std::endian::little ? first | second << 8 : first << 8 | second;
            t.value[index] =
                static_cast<std::uint16_t>(((high | low) & hex_invalid) != 0 ? hex_invalid : high << 4 | low);
        }
    }
    return t;
}

inline constexpr pair_table hex_pairs = make_pair_table();

inline bool is_hex_digit(char c) { return digit_value(static_cast<unsigned char>(c)) != hex_invalid; }

// The byte spelt by two digits, with hex_invalid set if either is not a digit.
inline std::uint16_t hex_pair(const char* text) {
    std::uint16_t pair;
    std::memcpy(&pair, text, sizeof pair);
    return hex_pairs.value[pair];
}

// Decodes out.size() bytes from the 2 * out.size() digits at text, one pair at a time; false
// if any character is not a digit (out then holds unspecified bytes).
bool decode_hex_scalar(const char* text, std::span<std::uint8_t> out);

// Index of the first character of text that is not a hexadecimal digit, or text.size().
inline std::size_t first_non_hex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_hex_digit(text[i])) ++i;
    return i;
}

}  // namespace ihex2sim
