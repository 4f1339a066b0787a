/*
 * Checks the hex decoders on random valid digits against reference bytes, then swaps in every
 * character value at each place to see that acceptance follows is_digit_char alone. hex_pair is
 * tested apart, on fixed pairs.
 */
#include "records/hex_digits.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/hex_kernel_check.hpp"

namespace ihex2sim {
namespace {

// The vector kernel and the scalar fallback agree with each other and with plain arithmetic,
// for every length that picks a different path (short, 8-15, whole and partial blocks of 16).
TEST(decode_hex, every_character_at_every_place_for_every_length) {
    std::mt19937 random(1);
    // Length 0 counts too: both decoders must accept empty input.
    for (std::size_t bytes = 0; bytes <= 72; ++bytes) {
        const std::vector<char> text = random_digits(bytes, random);
        const std::vector<std::uint8_t> expected = reference_bytes(text);
        std::vector<std::uint8_t> vector_out(bytes);
        std::vector<std::uint8_t> scalar_out(bytes);
        ASSERT_TRUE(decode_hex(text.data(), vector_out));
        ASSERT_TRUE(decode_hex_scalar(text.data(), scalar_out));
        EXPECT_EQ(vector_out, expected) << bytes;
        EXPECT_EQ(scalar_out, expected) << bytes;
        for (std::size_t place = 0; place < text.size(); ++place) {
            for (unsigned c = 0; c < 256; ++c) {
                // A fresh copy each time, so at most one character is bad and a wrong verdict
                // points to that place.
                std::vector<char> changed = text;
                changed[place] = static_cast<char>(c);
                const bool valid = is_digit_char(c);
                ASSERT_EQ(decode_hex(changed.data(), vector_out), valid) << bytes << " " << place << " " << c;
                ASSERT_EQ(decode_hex_scalar(changed.data(), scalar_out), valid)
                    << bytes << " " << place << " " << c;
                // After a refusal the output bytes are left unchecked; a valid swap may change a
                // byte, so the decoders are compared with each other, not with expected.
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
    // G and the colon directly follow F and 9 in ASCII, so a range check one too wide fails here.
    EXPECT_TRUE(hex_pair("G0") & hex_invalid);
    EXPECT_TRUE(hex_pair("0:") & hex_invalid);
    // 0xB0 is '0' (0x30) with the top bit set. The literal is split because \xb00 would read as
    // one escape.
    EXPECT_TRUE(hex_pair("\xb0"
                         "0") &
                hex_invalid);
}

}  // namespace
}  // namespace ihex2sim
