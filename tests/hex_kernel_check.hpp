// The checks every hex kernel must pass, against plain arithmetic on the digits: each kernel's
// own test file runs them, so every kernel is built and tested wherever it can run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "records/hex_pairs.hpp"

namespace ihex2sim {

using hex_kernel = bool (*)(const char* text, std::span<std::uint8_t> out);

inline bool is_digit_char(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// 2 * bytes random digits of either case, in a buffer of exactly that size (so that a sanitizer
// build catches a read past them).
inline std::vector<char> random_digits(std::size_t bytes, std::mt19937& random) {
    const char* digits = "0123456789abcdefABCDEF";
    std::vector<char> text(2 * bytes);
    for (char& c : text) c = digits[random() % 22];
    return text;
}

inline std::vector<std::uint8_t> reference_bytes(const std::vector<char>& text) {
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(digit_value(static_cast<unsigned char>(text[2 * i])) << 4 |
                                             digit_value(static_cast<unsigned char>(text[2 * i + 1])));
    return bytes;
}

// Every length up to past the longest SIM record, with guard bytes on both sides of the output.
inline void check_kernel_decodes_every_length(hex_kernel decode) {
    constexpr std::size_t guard = 16;
    constexpr std::uint8_t guard_byte = 0xA5;
    std::mt19937 random(2);
    for (std::size_t bytes = 0; bytes <= 100; ++bytes) {
        for (int round = 0; round < 20; ++round) {
            const std::vector<char> text = random_digits(bytes, random);
            std::vector<std::uint8_t> out(bytes + 2 * guard, guard_byte);
            ASSERT_TRUE(decode(text.data(), std::span(out).subspan(guard, bytes))) << bytes;
            const std::vector<std::uint8_t> decoded(out.begin() + guard, out.end() - guard);
            ASSERT_EQ(decoded, reference_bytes(text)) << bytes;
            for (std::size_t i = 0; i < guard; ++i) {
                ASSERT_EQ(out[i], guard_byte) << bytes;
                ASSERT_EQ(out[guard + bytes + i], guard_byte) << bytes;
            }
        }
    }
}

// Each of the 256 byte values at each place of each length: refused exactly when it is not a
// digit, and decoded like the reference when it is.
inline void check_kernel_refuses_every_non_digit(hex_kernel decode) {
    std::mt19937 random(3);
    for (std::size_t bytes = 1; bytes <= 40; ++bytes) {
        const std::vector<char> text = random_digits(bytes, random);
        std::vector<std::uint8_t> out(bytes);
        for (std::size_t place = 0; place < text.size(); ++place) {
            for (unsigned c = 0; c < 256; ++c) {
                std::vector<char> changed = text;
                changed[place] = static_cast<char>(c);
                const bool digit = is_digit_char(c);
                ASSERT_EQ(decode(changed.data(), out), digit) << bytes << " " << place << " " << c;
                if (digit) {
                    ASSERT_EQ(out, reference_bytes(changed)) << bytes << " " << place << " " << c;
                }
            }
        }
    }
}

}  // namespace ihex2sim
