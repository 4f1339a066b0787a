/*
 * Holds the portable kernel to the shared checks, and adds sizes that leave different remainders
 * after whole blocks of sixteen bytes.
 */
#include "records/kernels/portable.hpp"

#include "tests/hex_kernel_check.hpp"

namespace ihex2sim {
namespace {

TEST(portable_kernel, decodes_every_length) { check_kernel_decodes_every_length(portable::decode_hex); }

TEST(portable_kernel, refuses_every_non_digit) { check_kernel_refuses_every_non_digit(portable::decode_hex); }

// A bad digit in a later block of sixteen bytes, or in the words and the odd byte after them.
TEST(portable_kernel, refuses_a_bad_digit_after_good_blocks) {
    std::mt19937 random(4);
    for (const std::size_t bytes : {16u, 17u, 18u, 31u, 32u, 33u, 47u, 72u, 73u}) {
        const std::vector<char> text = random_digits(bytes, random);
        std::vector<std::uint8_t> out(bytes);
        // The first digit, both digits of the last byte, and the high digit of byte bytes / 2. For
        // 33 bytes these are digits 0, 64, 65 and 32: the odd byte at the end, and the start of
        // the second block.
        for (const std::size_t place : {std::size_t{0}, 2 * bytes - 2, 2 * bytes - 1, 2 * (bytes / 2)}) {
            std::vector<char> changed = text;
            changed[place] = 'g';
            EXPECT_FALSE(portable::decode_hex(changed.data(), out)) << bytes << " " << place;
        }
    }
}

TEST(portable_kernel, decodes_whole_lines) { check_line_steps<portable::line_steps, false>(); }

TEST(portable_kernel, decodes_and_sums_whole_lines) { check_line_steps<portable::line_steps, true>(); }

TEST(portable_kernel, moves_chunks_up) {
    check_kernel_moves_up<portable::line_steps>(portable::line_steps::move_up);
}

}  // namespace
}  // namespace ihex2sim
