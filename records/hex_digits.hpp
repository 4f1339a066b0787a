// Hexadecimal digits of Intel HEX text: decoding and validation together, so that the hot path
// tests for a bad digit once per field instead of once per character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ihex2sim {

// Each table maps a character to its digit value, shifted into place for the high or the low
// nibble of a byte, or to hex_invalid (a bit no byte value has) for a non-digit.
inline constexpr std::uint16_t hex_invalid = 0x100;

struct nibble_tables {
    std::array<std::uint16_t, 256> high{};
    std::array<std::uint16_t, 256> low{};
};

constexpr nibble_tables make_nibble_tables() {
    nibble_tables t;
    for (unsigned c = 0; c < 256; ++c) {
        unsigned value = hex_invalid;
        if (c >= '0' && c <= '9') value = c - '0';
        if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        t.high[c] = static_cast<std::uint16_t>(value == hex_invalid ? value : value << 4);
        t.low[c] = static_cast<std::uint16_t>(value);
    }
    return t;
}

inline constexpr nibble_tables nibbles = make_nibble_tables();

inline bool is_hex_digit(char c) { return nibbles.low[static_cast<unsigned char>(c)] != hex_invalid; }

// The byte spelt by two digits, with hex_invalid set if either is not a digit.
inline std::uint16_t hex_pair(const char* text) {
    return nibbles.high[static_cast<unsigned char>(text[0])] |
           nibbles.low[static_cast<unsigned char>(text[1])];
}

// Decodes out.size() bytes from the 2 * out.size() digits at text; false if any character is
// not a digit (out then holds unspecified bytes).
bool decode_hex(const char* text, std::span<std::uint8_t> out);

// Index of the first character of text that is not a hexadecimal digit, or text.size().
inline std::size_t first_non_hex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_hex_digit(text[i])) ++i;
    return i;
}

}  // namespace ihex2sim
