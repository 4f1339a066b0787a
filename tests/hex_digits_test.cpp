#include "records/hex_digits.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ihex2sim {
namespace {

bool is_digit_char(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The vector kernel and the scalar fallback agree with each other and with plain arithmetic,
// for every length that picks a different path (short, 8-15, whole and partial blocks of 16).
TEST(decode_hex, every_character_at_every_place_for_every_length) {
    std::mt19937 random(1);
    for (std::size_t bytes = 0; bytes <= 72; ++bytes) {
        std::string text(2 * bytes, '0');
        std::vector<std::uint8_t> expected(bytes);
        const char* digits = "0123456789abcdefABCDEF";
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = digits[random() % 22];
        for (std::size_t i = 0; i < bytes; ++i)
            expected[i] =
                static_cast<std::uint8_t>(digit_value(static_cast<unsigned char>(text[2 * i])) << 4 |
                                          digit_value(static_cast<unsigned char>(text[2 * i + 1])));
        std::vector<std::uint8_t> vector_out(bytes);
        std::vector<std::uint8_t> scalar_out(bytes);
        ASSERT_TRUE(decode_hex(text.data(), vector_out));
        ASSERT_TRUE(decode_hex_scalar(text.data(), scalar_out));
        EXPECT_EQ(vector_out, expected) << bytes;
        EXPECT_EQ(scalar_out, expected) << bytes;
        for (std::size_t place = 0; place < text.size(); ++place) {
            for (unsigned c = 0; c < 256; ++c) {
                std::string changed = text;
                changed[place] = static_cast<char>(c);
                const bool valid = is_digit_char(c);
                ASSERT_EQ(decode_hex(changed.data(), vector_out), valid) << bytes << " " << place << " " << c;
                ASSERT_EQ(decode_hex_scalar(changed.data(), scalar_out), valid)
                    << bytes << " " << place << " " << c;
                if (valid) {
                    ASSERT_EQ(vector_out, scalar_out);
                }
            }
        }
    }
}

TEST(hex_pair, decodes_and_flags) {
    EXPECT_EQ(hex_pair("3B"), 0x3B);
    EXPECT_EQ(hex_pair("fF"), 0xFF);
    EXPECT_EQ(hex_pair("00"), 0x00);
    EXPECT_TRUE(hex_pair("G0") & hex_invalid);
    EXPECT_TRUE(hex_pair("0:") & hex_invalid);
    EXPECT_TRUE(hex_pair("\xb0"
                         "0") &
                hex_invalid);
}

}  // namespace
}  // namespace ihex2sim
