// HEX text in blocks of any size, split into lines by the DOS text rules and converted line by
// line into SIM records. Pure: the caller reads the blocks and writes the output.
//
// Text rules: every carriage return is dropped wherever it stands, a line feed ends a line, a
// Ctrl-Z ends the input (nothing at or after it is read), and a last line without a line feed
// is converted like any other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "records/hex_line.hpp"

namespace ihex2sim {

// What carries over from one block to the next: the start of a line cut by the block's end.
struct text_state {
    std::array<char, max_line_length + 1> buffer{};  // CRs dropped; one extra to see an overlong line
    std::size_t size = 0;
    std::uint64_t line = 1;  // number of the line being read
    bool ended = false;      // a Ctrl-Z was read
};

struct text_result {
    std::size_t consumed = 0;  // bytes of the block taken
    std::size_t written = 0;   // bytes of SIM records put at the start of the output
    line_result fault;         // fault.fault != none: line state.line is bad and the run stops
};

// Output space convert_text needs to take at least one more line.
inline constexpr std::size_t min_text_output = max_line_output;

// Converts the lines of block, as far as the output has room for the records of any line
// (min_text_output bytes); stops early at a fault or a Ctrl-Z (state.ended).
text_result convert_text(text_state& state, std::string_view block, std::span<std::uint8_t> out);

// Converts the last line of the input if it had no line feed; call once, when input ends.
text_result finish_text(text_state& state, line_output out);

}  // namespace ihex2sim
