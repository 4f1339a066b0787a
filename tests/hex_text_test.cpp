#include "records/hex_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include <filesystem>

#include "tests/support/in_memory.hpp"
#include "tests/support/sim_reader.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim {
namespace {

using testing::hex_dump;

struct text_outcome {
    std::string sim;    // SIM records as a dump, without the end marker
    std::string fault;  // "LINE: reason", empty when none
};

// The smallest output buffer makes the conversion stop for room before every line.
text_outcome convert_in_blocks(const std::string& text, std::size_t block_size) {
    const testing::memory_conversion got = testing::convert_in_memory(text, block_size, min_text_output);
    if (!got.ok) return {hex_dump(got.sim), std::to_string(got.line) + ": " + describe(got.fault)};
    return {hex_dump(got.sim.substr(0, got.sim.size() - 2)), ""};
}

const std::string first = "00 06 42 00 00 02 00 3B FF FF FF";
const std::string second = "00 04 42 00 10 55 FF FF FF";

struct text_case {
    const char* name;
    std::string text;
    std::string sim;
    std::string fault;
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const text_case& c, std::ostream* os) { *os << c.name; }

class convert_text_table : public ::testing::TestWithParam<text_case> {};

// Every block size must give what the whole text gives: lines cut by a block's end, a CR
// and its LF in different blocks, the usual shape and the general path all agree.
TEST_P(convert_text_table, same_result_for_every_block_size) {
    const text_case& c = GetParam();
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, c.text.size() + 1}) {
        SCOPED_TRACE("block size " + std::to_string(block));
        const text_outcome got = convert_in_blocks(c.text, block);
        EXPECT_EQ(got.sim, c.sim);
        EXPECT_EQ(got.fault, c.fault);
    }
}

INSTANTIATE_TEST_SUITE_P(
    lines, convert_text_table,
    ::testing::Values(
        text_case{"lf", ":0300000002003BC0\n:0100100055AA\n:00000001FF\n", first + " " + second, ""},
        text_case{"crlf", ":0300000002003BC0\r\n:0100100055AA\r\n:00000001FF\r\n", first + " " + second, ""},
        text_case{"last_line_without_lf", ":0300000002003BC0\n:0100100055AA", first + " " + second, ""},
        text_case{"last_data_line_with_lf_once", ":0100100055AA\n", second, ""},
        text_case{"lines_after_end_of_file_record", ":00000001FF\n:0100100055AA\n", second, ""},
        text_case{"cr_anywhere_dropped", ":03000\r00002003B\rC0\r\r\n\r:0100100055AA\r", first + " " + second,
                  ""},
        text_case{"lone_cr_does_not_end_a_line", ":0300000002003BC0\r:0100100055AA\n", first, ""},
        text_case{"ctrl_z_ends_input", ":0300000002003BC0\n\x1a:0100100055AA\n", first, ""},
        text_case{"ctrl_z_ends_unfinished_line", ":0100100055AA\x1a\n:0300000002003BC0\n", second, ""},
        text_case{"ctrl_z_first", "\x1a:0300000002003BC0\n", "", ""},
        text_case{"ctrl_z_after_bad_line_hides_nothing", "hello\x1a", "",
                  "1: found 'l' at column 3, expected a hexadecimal digit of the byte count"},
        text_case{"blank_lines_skipped", "\n  \n\t\r\n:0100100055AA\n\n", second, ""},
        text_case{"empty_input", "", "", ""},
        text_case{"bad_line_numbered", ":0300000002003BC0\n\n:01001000\n", first,
                  "3: line too short: byte count 01 needs 2 data digits, found 0"},
        text_case{"lf_inside_announced_data", ":0400000001\n02\n", "",
                  "1: line too short: byte count 04 needs 8 data digits, found 2"},
        text_case{"nul_in_line",
                  std::string(":01001000\0"
                              "55AA\n",
                              15),
                  "", "1: found '\\x00' at column 10, expected a hexadecimal digit of the data"},
        text_case{"overlong_line", ":00000001" + std::string(2000, 'x') + "\n", "",
                  "1: line is longer than 1024 characters"},
        text_case{"long_line_of_crs_is_short", ":0100100055AA" + std::string(3000, '\r') + "\n", second, ""},
        text_case{"type_4_with_lf_in_data", ":02000004\n1\n:0100100055AA\n", "",
                  "2: line too short: a record needs at least 9 characters, found 1"},
        text_case{"type_4_with_ctrl_z_in_data",
                  ":02000004\x1a"
                  "001F9\n:0100100055AA\n",
                  "", ""}),
    [](const ::testing::TestParamInfo<text_case>& info) { return std::string(info.param.name); });

TEST(convert_text, asks_for_room_before_each_line) {
    text_state state;
    std::vector<std::uint8_t> out(min_text_output - 1);
    const text_result r = convert_text(state, ":0100100055AA\n", out);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.written, 0u);
}

// Inputs the fuzzers once failed on: each converts as the plain reference reads it.
TEST(convert_text, fuzz_findings_agree_with_reference) {
    const std::filesystem::path findings =
        std::filesystem::path(IHEX2SIM_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / "conversion";
    for (const auto& entry : std::filesystem::directory_iterator(findings)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = testing::read_file(entry.path());
        const auto expected = testing::reference_records(text);
        const testing::memory_conversion whole = testing::convert_in_memory(text, text.size() + 1);
        ASSERT_EQ(whole.ok, expected.has_value());
        if (whole.ok) {
            EXPECT_TRUE(testing::read_sim(whole.sim).records == *expected);
        }
        // One byte at a time takes the general path for every line: it must agree, line
        // numbers of faults included.
        const testing::memory_conversion bytewise = testing::convert_in_memory(text, 1);
        EXPECT_EQ(bytewise.ok, whole.ok);
        EXPECT_EQ(bytewise.line, whole.line);
        EXPECT_EQ(bytewise.sim, whole.sim);
    }
}

}  // namespace
}  // namespace ihex2sim
