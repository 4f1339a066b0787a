// The checks every hex kernel must pass, against an oracle of its own (the digit's place in
// "0123456789abcdef"), not the tables of the code under test: each kernel's own test file runs
// them, so every kernel is built and tested wherever it can run.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "records/hex_pairs.hpp"

namespace ihex2sim {

using exact_kernel = bool (*)(const char* text, std::span<std::uint8_t> out);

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

inline unsigned oracle_digit(char c) {
    return static_cast<unsigned>(
        std::string_view("0123456789abcdef").find(static_cast<char>(std::tolower(c))));
}

// The bytes of the first 2 * bytes digits of text (all of it by default).
inline std::vector<std::uint8_t> reference_bytes(const std::vector<char>& text,
                                                 std::size_t bytes = SIZE_MAX) {
    std::vector<std::uint8_t> decoded(std::min(bytes, text.size() / 2));
    for (std::size_t i = 0; i < decoded.size(); ++i)
        decoded[i] =
            static_cast<std::uint8_t>(oracle_digit(text[2 * i]) << 4 | oracle_digit(text[2 * i + 1]));
    return decoded;
}

// Every length up to past the longest SIM record, with guard bytes on both sides of the output.
inline void check_kernel_decodes_every_length(exact_kernel decode) {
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
inline void check_kernel_refuses_every_non_digit(exact_kernel decode) {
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

// What a kernel's whole-line steps give for the first n bytes of text, as the usual path runs
// them: the head, then the rest of the record as one run in `steps` steps (the fewest that hold
// it, or as many as it needs), decoded to out + 1; the verdict is whether the record is right
// (every character a digit and, with the sum, the bytes summing to 0 modulo 256).
template <class steps, bool with_sum, std::size_t run_steps>
bool run_line_steps_in(const char* text, std::uint8_t* out, std::size_t n, const typename steps::constants& k,
                       const typename steps::head& head) {
    typename steps::digits digits = steps::start(k);
    steps::template take_head<with_sum, run_steps != 0>(digits, head, n, k);
    if constexpr (run_steps != 0)
        steps::template decode_run<with_sum, run_steps>(text + 2 * steps::head_bytes, out + steps::head_bytes,
                                                        n - steps::head_bytes, digits, k);
    return steps::template right<with_sum>(digits, k);
}

// Each count of steps the usual path writes out, where it holds the record, and the loop of
// any number of steps for the others (and, when it can, for these too: it gives the same).
template <class steps, bool with_sum, std::size_t run_steps = 0>
bool run_line_steps_from(const char* text, std::uint8_t* out, std::size_t n,
                         const typename steps::constants& k, const typename steps::head& head) {
    if constexpr (run_steps < steps::written_out_steps) {
        if (n <= steps::head_bytes + run_steps * steps::step_bytes)
            return run_line_steps_in<steps, with_sum, run_steps>(text, out, n, k, head);
        return run_line_steps_from<steps, with_sum, run_steps + 1>(text, out, n, k, head);
    } else {
        return run_line_steps_in<steps, with_sum, run_of_any_steps>(text, out, n, k, head);
    }
}

template <class steps, bool with_sum>
bool run_line_steps(const char* text, std::uint8_t* out, std::size_t n) {
    const typename steps::constants k = steps::make_constants();
    const typename steps::head head = steps::template decode_head<with_sum>(text, out, k);
    const bool right = run_line_steps_from<steps, with_sum>(text, out, n, k, head);
    if (n > steps::head_bytes) {
        const bool in_a_loop = run_line_steps_in<steps, with_sum, run_of_any_steps>(text, out, n, k, head);
        EXPECT_EQ(in_a_loop, right) << n;
    }
    return right;
}

// A kernel's move of n bytes up, as the split of a long record moves its
// chunks (1 to 255 bytes, by 8, 16 and 24 bytes): the bytes arrive whole, and nothing before
// the destination changes; past it, the kernel may write up to over_write bytes when n is less
// than a vector, but never when it is more.
using move_up_function = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::size_t n);

template <class steps>
void check_kernel_moves_up(move_up_function move_up) {
    std::mt19937 random(7);
    for (std::size_t n = 1; n <= 255; ++n) {
        for (const std::size_t by : {std::size_t{8}, std::size_t{16}, std::size_t{24}}) {
            std::vector<std::uint8_t> buffer(64 + n + by + 64);
            for (std::uint8_t& byte : buffer) byte = static_cast<std::uint8_t>(random());
            const std::vector<std::uint8_t> before = buffer;
            move_up(buffer.data() + 64 + by, buffer.data() + 64, n);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(buffer[64 + by + i], before[64 + i]) << n << " " << by;
            for (std::size_t i = 0; i < 64 + by; ++i) ASSERT_EQ(buffer[i], before[i]) << n << " " << by;
            const std::size_t may_write = n > steps::over_write ? 0 : steps::over_write;
            for (std::size_t i = 64 + by + n + may_write; i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], before[i]) << n << " " << by << " " << i;
        }
    }
}

// The last byte of the n at text, as two upper-case digits.
inline void spell_last_byte(std::vector<char>& text, std::size_t n, std::uint8_t byte) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    text[2 * n - 2] = digits[byte >> 4];
    text[2 * n - 1] = digits[byte & 0xF];
}

// The whole-line steps for every record size (5 to 260 bytes): the bytes, and refusal exactly
// when one of the record's own digits is bad or, with the sum, when its bytes do not sum to 0
// modulo 256 (the last byte, the checksum, made right and then wrong by every kind of
// difference). The text goes on past the record, as a line's does, with characters that are
// not digits (which must neither count nor be summed) in a buffer only as long as the steps
// may read; the output has room for what they may write.
using line_steps_run = bool (*)(const char* text, std::uint8_t* out, std::size_t n);

template <class steps, bool with_sum>
void check_line_steps(line_steps_run run_steps = run_line_steps<steps, with_sum>) {
    std::mt19937 random(5);
    const std::size_t over_read = steps::over_read;
    for (std::size_t n = 5; n <= 260; ++n) {
        for (int round = 0; round < 4; ++round) {
            std::vector<char> text = random_digits(n, random);
            for (std::size_t i = 0; i < over_read; ++i) text.push_back(round % 2 == 0 ? '\r' : 'G');
            if (with_sum) {
                unsigned sum = 0;
                for (const std::uint8_t byte : reference_bytes(text, n - 1)) sum += byte;
                spell_last_byte(text, n, static_cast<std::uint8_t>(-sum));
            }
            std::vector<std::uint8_t> out(n + steps::over_write);
            const std::vector<std::uint8_t> expected = reference_bytes(text, n);
            ASSERT_TRUE(run_steps(text.data(), out.data(), n)) << n;
            ASSERT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)),
                      expected)
                << n;
            if (with_sum) {
                // Each wrong checksum: off by one, by 0x80, by 0xFF and by a random amount.
                for (const unsigned off : {1U, 0x80U, 0xFFU, 1 + static_cast<unsigned>(random() % 0xFF)}) {
                    std::vector<char> wrong = text;
                    spell_last_byte(wrong, n, static_cast<std::uint8_t>(expected[n - 1] + off));
                    ASSERT_FALSE(run_steps(wrong.data(), out.data(), n)) << n << " " << off;
                }
            }
            // A bad character at a random place of the record, and at its first and last.
            for (const std::size_t place : {std::size_t{0}, random() % (2 * n), 2 * n - 1}) {
                std::vector<char> changed = text;
                changed[place] = round % 2 == 0 ? ':' : 'g';
                ASSERT_FALSE(run_steps(changed.data(), out.data(), n)) << n << " " << place;
            }
        }
    }
}

}  // namespace ihex2sim
