#include "records/hex_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "records/block_conversion.hpp"
#include "records/whole_pages.hpp"
#include "tests/support/case_table.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/in_memory.hpp"
#include "tests/support/sim_reader.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim {
namespace {

using testing::hex_dump;

// Both halves are strings, so a failed EXPECT_EQ prints them readably. A fault does not empty sim:
// the records converted before the bad line stay in it, and the rows state them.
struct text_outcome {
    std::string sim;    // SIM records as a dump, without the end marker
    std::string fault;  // "LINE: reason", empty when none
};

// The smallest output buffer makes the conversion stop for room before every line.
text_outcome convert_in_blocks(const std::string& text, std::size_t block_size,
                               conversion_options options = {}) {
    const testing::memory_conversion got =
        testing::convert_in_memory(text, block_size, min_text_output, options);
    // After a fault the dump is taken whole. No end marker has been written yet, so cutting two
    // bytes here would eat the end of the last good record.
    if (!got.ok) return {hex_dump(got.sim), std::to_string(got.line) + ": " + describe(got.fault)};
    // Success means that the two-byte end marker closes the output. Without it, rows can join
    // record dumps with just a space.
    return {hex_dump(got.sim.substr(0, got.sim.size() - 2)), ""};
}

// The SIM dump of testing::example_line, expected wherever a text holds :0300000002003BC0.
const std::string& first = testing::example_record;
// The SIM record for :0100100055AA. Its 00 04 counts the four bytes 42 00 10 55, where 00 10 is
// the address and 55 the one data byte.
const std::string second = "00 04 42 00 10 55 FF FF FF";

// One table row. The name in the base comes first in the braces, then text, sim and fault. In a
// failing row sim holds the records of the lines before the fault.
struct text_case : testing::named_case {
    std::string text;
    std::string sim;
    std::string fault;
};

class convert_text_table : public ::testing::TestWithParam<text_case> {};

// n copies of the worked example, each ended by a lone carriage return: far longer than a line.
std::string cr_lines(int n) {
    // The example line has 17 characters, so n = 100 gives 100 * 18 = 1800 without a line feed.
    // That is over the limit of 1024 for a line, and the text converts only if the carriage
    // returns really end lines.
    std::string text;
    for (int i = 0; i < n; ++i) text += testing::example_line + "\r";
    return text;
}

// Joins with one space, as a dump separates its bytes, so the result equals the dump of n records
// in a row. The loop starts at 1 because the first copy is already there; an n below 1 still gives
// one copy.
std::string repeated(const std::string& dump, int n) {
    std::string text = dump;
    for (int i = 1; i < n; ++i) text += " " + dump;
    return text;
}

// Every block size must give what the whole text gives: lines cut by a block's end, a CR
// and its LF in different blocks, the usual shape and the general path all agree.
void expect_every_block_size(const text_case& c, conversion_options options) {
    // Size 1 leaves no record whole in a block; 2, 7 and 64 cut at shifting places; size() + 1
    // hands over the text in one piece. The + 1 also keeps the block size above zero for the
    // empty_input row.
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, c.text.size() + 1}) {
        // A failure names the row by itself, but not the block size that caused it.
        SCOPED_TRACE("block size " + std::to_string(block));
        const text_outcome got = convert_in_blocks(c.text, block, options);
        EXPECT_EQ(got.sim, c.sim);
        EXPECT_EQ(got.fault, c.fault);
    }
}

// The empty options are the default mode. As the rows below show, it lets a wrong checksum pass,
// asks for no end-of-file record and still converts the lines after one.
TEST_P(convert_text_table, same_result_for_every_block_size) { expect_every_block_size(GetParam(), {}); }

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
        // A carriage return before a record mark ends the line: old Mac line ends, a lost LF.
        text_case{"cr_before_record_mark_ends_a_line", ":0300000002003BC0\r:0100100055AA\n",
                  first + " " + second, ""},
        text_case{"cr_line_ends", ":0300000002003BC0\r:0100100055AA\r:00000001FF\r", first + " " + second,
                  ""},
        text_case{"crs_before_record_mark", "\r:0300000002003BC0\r\r:0100100055AA", first + " " + second, ""},
        text_case{"cr_line_ends_past_the_line_length", cr_lines(100), repeated(first, 100), ""},
        text_case{"cr_line_ends_numbered", ":0300000002003BC0\r\n\r:01001000\r:0100100055AA", first,
                  "3: line too short: byte count 0x01 (1 byte) needs 2 data digits, found 0"},
        text_case{"cr_and_record_mark_inside_a_record", ":030000\r:0002003BC0\n", "",
                  "1: line too short: a record needs at least 9 characters, found 7"},
        text_case{"two_records_on_one_line", ":0100100055AA\n:0300000002003BC0:0100100055AA\n", second,
                  "2: found ':' at column 18 after the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        text_case{"ctrl_z_ends_input", ":0300000002003BC0\n\x1a:0100100055AA\n", first, ""},
        text_case{"ctrl_z_ends_unfinished_line", ":0100100055AA\x1a\n:0300000002003BC0\n", second, ""},
        text_case{"ctrl_z_first", "\x1a:0300000002003BC0\n", "", ""},
        text_case{"ctrl_z_after_bad_line_hides_nothing", "hello\x1a", "",
                  "1: found 'l' at column 3, expected a hexadecimal digit of the byte count"},
        text_case{"blank_lines_skipped", "\n  \n\t\r\n:0100100055AA\n\n", second, ""},
        text_case{"empty_input", "", "", ""},
        text_case{"bad_line_numbered", ":0300000002003BC0\n\n:01001000\n", first,
                  "3: line too short: byte count 0x01 (1 byte) needs 2 data digits, found 0"},
        text_case{"lf_inside_announced_data", ":0400000001\n02\n", "",
                  "1: line too short: byte count 0x04 (4 bytes) needs 8 data digits, found 2"},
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
                  "", ""},
        text_case{"byte_order_mark", "\xEF\xBB\xBF:0300000002003BC0\n", "",
                  "1: line starts with a UTF-8 byte order mark (EF BB BF); save the file without it"}),
    testing::case_name<text_case>);

// Carries no line end, so each row can add LF, CRLF, CR or nothing. Under strict it must be there,
// and only blank lines, or Ctrl-Z with whatever stands behind it, may follow.
const std::string end_record = ":00000001FF";
// Holds the same data as :0100100055AA and so converts to `second` too. In hexadecimal 01 + 00 +
// 10 + 00 + 55 = 66, and 100 - 66 = 9A.
const std::string second_line = ":01001000559A";  // its checksum right

// The strict rules over whole texts, in blocks of every size: usual lines and the general path
// must refuse alike, with the same line number.
class strict_text_table : public ::testing::TestWithParam<text_case> {};

// Three 16-byte records at 0, 10 and 20, as lines and as SIM records.
const std::string sixteen_byte_lines = testing::data_line(16, 0x0000, 0x00) + "\r\n" +
                                       testing::data_line(16, 0x0010, 0x40) + "\r\n" +
                                       testing::data_line(16, 0x0020, 0x80) + "\r\n";
// These are raw bytes, not a dump like `first`, so rows join them with other raw records and pass
// the whole through hex_dump.
const std::string sixteen_byte_records = testing::sim_record_bytes(16, 0x0000, 0x00) +
                                         testing::sim_record_bytes(16, 0x0010, 0x40) +
                                         testing::sim_record_bytes(16, 0x0020, 0x80);

TEST_P(strict_text_table, same_result_for_every_block_size) {
    // No base is set here, so an extended address other than 0 is a fault, as the nonzero_base row
    // shows.
    expect_every_block_size(GetParam(), {.strict = true});
}

INSTANTIATE_TEST_SUITE_P(
    files, strict_text_table,
    ::testing::Values(
        text_case{"crlf", testing::example_line + "\r\n" + second_line + "\r\n" + end_record + "\r\n",
                  first + " " + second, ""},
        text_case{"lf_and_blank_lines", "\n" + testing::example_line + "\n\n" + end_record + "\n\n \n", first,
                  ""},
        text_case{"end_of_file_without_lf", testing::example_line + "\n" + end_record, first, ""},
        text_case{"ctrl_z_after_end_of_file", testing::example_line + "\n" + end_record + "\n\x1a:garbage",
                  first, ""},
        text_case{"empty_file", "", "",
                  "1: no end-of-file record (:00000001FF) at the end: the file may be cut short"},
        text_case{"cut_short", testing::example_line + "\n" + second_line + "\n", first + " " + second,
                  "2: no end-of-file record (:00000001FF) at the end: the file may be cut short"},
        text_case{"cut_short_inside_a_line", testing::example_line + "\n:01001000", first,
                  "2: line too short: byte count 0x01 (1 byte) needs 2 data digits, found 0"},
        // The line named is the last one, with or without a Ctrl-Z after its line feed.
        text_case{"cut_short_before_ctrl_z", testing::example_line + "\n\x1a", first,
                  "1: no end-of-file record (:00000001FF) at the end: the file may be cut short"},
        text_case{"cut_short_before_ctrl_z_on_a_line", testing::example_line + "\r\n" + second_line + "\x1a",
                  first + " " + second,
                  "2: no end-of-file record (:00000001FF) at the end: the file may be cut short"},
        text_case{"record_after_end_of_file",
                  testing::example_line + "\n" + end_record + "\n" + second_line + "\n", first,
                  "3: record after the end-of-file record; only blank lines may follow it"},
        text_case{"second_end_of_file", end_record + "\n" + end_record + "\n", "",
                  "2: record after the end-of-file record; only blank lines may follow it"},
        text_case{"wrong_checksum_in_usual_line",
                  testing::example_line + "\n:0100100055AB\n" + end_record + "\n", first,
                  "2: wrong checksum: found 0xAB, the record needs 0x9A"},
        text_case{
            "nonzero_base", ":020000040001F9\n" + testing::example_line + "\n" + end_record + "\n", "",
            "1: extended linear address 0x0001 sets base 0x00010000; the 16-bit SIM format takes base 0 "
            "only without --base"},
        text_case{"past_ffff_in_usual_line", testing::data_line(2, 0xFFFF) + "\n" + end_record + "\n", "",
                  "1: data record at address 0xFFFF with byte count 0x02 (2 bytes) runs past address 0xFFFF, "
                  "beyond "
                  "the 16-bit SIM format"},
        // The usual 16-byte line: its count, type and address are tested as one number, so the
        // last address it may start at, one past it, another type and another count, each with
        // lines after it, so that the whole-line kernels see it.
        text_case{"sixteen_bytes_up_to_ffff",
                  testing::data_line(16, 0xFFF0) + "\r\n" + sixteen_byte_lines + end_record + "\r\n",
                  hex_dump(testing::sim_record_bytes(16, 0xFFF0) + sixteen_byte_records), ""},
        text_case{
            "sixteen_bytes_past_ffff",
            sixteen_byte_lines + testing::data_line(16, 0xFFF1) + "\r\n" + sixteen_byte_lines + end_record,
            hex_dump(sixteen_byte_records),
            "4: data record at address 0xFFF1 with byte count 0x10 (16 bytes) runs past address 0xFFFF, "
            "beyond the 16-bit SIM format"},
        text_case{
            "sixteen_bytes_of_another_type",
            sixteen_byte_lines + ":1000000300000000000000000000000000000000ED\r\n" + sixteen_byte_lines +
                end_record,
            hex_dump(sixteen_byte_records),
            "4: record type 03 (start segment address) needs byte count 0x04 (4 bytes), found byte count "
            "0x10 (16 bytes)"},
        text_case{"fifteen_and_seventeen_bytes",
                  testing::data_line(15, 0xFFF1) + "\r\n" + testing::data_line(17, 0x0100) + "\r\n" +
                      sixteen_byte_lines + end_record,
                  hex_dump(testing::sim_record_bytes(15, 0xFFF1) + testing::sim_record_bytes(17, 0x0100) +
                           sixteen_byte_records),
                  ""},
        // A carriage return ends a line or is refused.
        text_case{"cr_in_the_middle", ":03000000\r02003BC0\n" + end_record + "\n", "",
                  "1: found a carriage return at column 10 inside the line; a carriage return may only end a "
                  "line"},
        text_case{"cr_after_the_checksum", testing::example_line + "\r \n" + end_record + "\n", "",
                  "1: found a carriage return at column 18 inside the line; a carriage return may only end a "
                  "line"},
        text_case{"cr_line_ends", testing::example_line + "\r" + second_line + "\r" + end_record + "\r",
                  first + " " + second, ""},
        text_case{"crs_at_line_ends", testing::example_line + "\r\r\n" + end_record + "\r\x1a", first, ""},
        text_case{"second_record_on_a_line", testing::example_line + end_record + "\n", "",
                  "1: found ':' at column 18 after the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        text_case{"second_record_in_the_checksum", ":0300000002003B" + end_record + "\n", "",
                  "1: found ':' at column 16 in the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        text_case{"address_field_of_extended_address", ":021234040000B4\n" + end_record + "\n", "",
                  "1: record type 04 (extended linear address) needs the address field 0x0000, found 0x1234"},
        // A byte written a second time names both lines; records that only touch, and records
        // without bytes, write nothing twice.
        text_case{
            "same_bytes_again", sixteen_byte_lines + testing::data_line(16, 0x0010, 0x40) + "\r\n",
            hex_dump(sixteen_byte_records),
            "4: data at 0x0010 was already written by line 2; under --strict each address is written once"},
        text_case{
            "other_bytes_over_the_end_of_a_record",
            sixteen_byte_lines + testing::data_line(4, 0x002E, 0x99) + "\n" + end_record + "\n",
            hex_dump(sixteen_byte_records),
            "4: data at 0x002E was already written by line 3; under --strict each address is written once"},
        text_case{
            "over_the_last_part_of_a_split_record",
            sixteen_byte_lines + testing::data_line(255, 0x1000) + "\n" + testing::data_line(16, 0x1100) +
                "\n" + testing::data_line(16, 0x10F8) + "\n" + end_record + "\n",
            hex_dump(sixteen_byte_records + testing::sim_record_bytes(72, 0x1000, 0) +
                     testing::sim_record_bytes(72, 0x1048, 72) + testing::sim_record_bytes(72, 0x1090, 144) +
                     testing::sim_record_bytes(39, 0x10D8, 216) + testing::sim_record_bytes(16, 0x1100)),
            "6: data at 0x10F8 was already written by line 4; under --strict each address is written once"},
        text_case{"records_that_touch_and_records_without_bytes",
                  sixteen_byte_lines + testing::data_line(0, 0x0010) + "\n" + testing::data_line(1, 0x0030) +
                      "\n" + testing::data_line(0, 0x0030) + "\n" + end_record + "\n",
                  hex_dump(sixteen_byte_records + testing::sim_record_bytes(0, 0x0010) +
                           testing::sim_record_bytes(1, 0x0030) + testing::sim_record_bytes(0, 0x0030)),
                  ""}),
    testing::case_name<text_case>);

// The usual path's strict rules. Each line stands among long runs of good 16-byte lines, so
// that the block holds far more than the longest line past it and every kernel's usual path
// meets it with room to spare, not only the general path near a block's end: a bad line is
// named on its line; a good one converts.
struct usual_strict_case : testing::named_case {
    std::string line;   // with its line end
    std::string fault;  // empty: the line converts
    std::string sim;    // the line's SIM record when it converts
    int fault_at = 1;   // the faulty line, counted from this one
};

// The line with its checksum changed by delta.
std::string with_checksum_off(const std::string& line, unsigned delta) {
    const unsigned right = static_cast<unsigned>(std::stoul(line.substr(line.size() - 2), nullptr, 16));
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", (right + delta) & 0xFF);
    return line.substr(0, line.size() - 2) + pair;
}

class usual_strict_table : public ::testing::TestWithParam<usual_strict_case> {};

constexpr int good_lines = 40;  // before and after the line: 1800 characters each

TEST_P(usual_strict_table, every_kernel_refuses_what_the_general_path_refuses) {
    const usual_strict_case& c = GetParam();
    std::string before;
    std::string before_sim;
    std::string after;
    for (unsigned i = 0; i < good_lines; ++i) {
        before += testing::data_line(16, i * 16, i) + "\r\n";
        before_sim += testing::sim_record_bytes(16, i * 16, i);
        after += testing::data_line(16, 0x1000 + i * 16, i) + "\r\n";
    }
    const std::string text = before + c.line + after + end_record + "\r\n";
    const std::string fault = c.fault.empty() ? "" : std::to_string(good_lines + c.fault_at) + ": " + c.fault;
    for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2}) {
        if (!kernel_runs_here(kernel)) continue;
        for (const std::size_t block : {std::size_t{256 * 1024}, std::size_t{4093}}) {
            SCOPED_TRACE(std::string(kernel_name(kernel)) + " block " + std::to_string(block));
            const testing::memory_conversion got =
                testing::convert_in_memory(text, block, 64 * 1024, {.strict = true, .kernel = kernel});
            if (fault.empty()) {
                ASSERT_TRUE(got.ok) << got.line << ": " << describe(got.fault);
                EXPECT_EQ(hex_dump(got.sim.substr(0, before_sim.size() + c.sim.size())),
                          hex_dump(before_sim + c.sim));
                continue;
            }
            ASSERT_FALSE(got.ok);
            EXPECT_EQ(std::to_string(got.line) + ": " + describe(got.fault), fault);
        }
    }
}

const std::string sixteen_at_100 = testing::data_line(16, 0x0100);
const std::string sixty_four_at_100 = testing::data_line(64, 0x0100);

std::string past_ffff(unsigned address, unsigned count) {
    char words[160];
    std::snprintf(words, sizeof words,
                  "data record at address 0x%04X with byte count 0x%02X (%u bytes) runs past address 0xFFFF, "
                  "beyond the 16-bit SIM format",
                  address, count, count);
    return words;
}

std::string wrong_checksum(const std::string& line, unsigned delta) {
    const unsigned right = static_cast<unsigned>(std::stoul(line.substr(line.size() - 2), nullptr, 16));
    char words[80];
    std::snprintf(words, sizeof words, "wrong checksum: found 0x%02X, the record needs 0x%02X",
                  (right + delta) & 0xFF, right);
    return words;
}

INSTANTIATE_TEST_SUITE_P(
    lines, usual_strict_table,
    ::testing::Values(
        usual_strict_case{"sixty_four_bytes_at_ffe0", testing::data_line(64, 0xFFE0) + "\r\n",
                          past_ffff(0xFFE0, 64), ""},
        usual_strict_case{"sixty_four_bytes_up_to_ffff", testing::data_line(64, 0xFFC0) + "\r\n", "",
                          testing::sim_record_bytes(64, 0xFFC0)},
        usual_strict_case{"max_bytes_up_to_ffff", testing::data_line(255, 0xFF01) + "\n", "",
                          testing::sim_record_bytes(72, 0xFF01) + testing::sim_record_bytes(72, 0xFF49, 72) +
                              testing::sim_record_bytes(72, 0xFF91, 144) +
                              testing::sim_record_bytes(39, 0xFFD9, 216)},
        usual_strict_case{"max_bytes_at_ff02", testing::data_line(255, 0xFF02) + "\n", past_ffff(0xFF02, 255),
                          ""},
        usual_strict_case{"sixteen_bytes_at_fff1", testing::data_line(16, 0xFFF1) + "\r\n",
                          past_ffff(0xFFF1, 16), ""},
        usual_strict_case{"after_the_end_of_file", end_record + "\r\n",
                          "record after the end-of-file record; only blank lines may follow it", "", 2},
        usual_strict_case{"one_character_after_the_checksum_crlf", sixteen_at_100 + "0\r\n",
                          "found '0' at column 44 after the checksum, expected the end of the line", ""},
        usual_strict_case{"one_character_after_the_checksum_lf", sixty_four_at_100 + "F\n",
                          "found 'F' at column 140 after the checksum, expected the end of the line", ""},
        usual_strict_case{"checksum_off_by_80", with_checksum_off(sixteen_at_100, 0x80) + "\r\n",
                          wrong_checksum(sixteen_at_100, 0x80), ""},
        usual_strict_case{"checksum_off_by_ff", with_checksum_off(sixteen_at_100, 0xFF) + "\r\n",
                          wrong_checksum(sixteen_at_100, 0xFF), ""},
        usual_strict_case{"checksum_off_by_40_in_a_long_line",
                          with_checksum_off(sixty_four_at_100, 0x40) + "\r\n",
                          wrong_checksum(sixty_four_at_100, 0x40), ""},
        usual_strict_case{"checksum_off_by_1_in_a_long_line", with_checksum_off(sixty_four_at_100, 1) + "\n",
                          wrong_checksum(sixty_four_at_100, 1), ""},
        // Bytes written twice among the rows of lines before and after: the line that wrote them
        // first is named from the row's first line and the records' length.
        usual_strict_case{"into_the_middle_of_the_row_before", testing::data_line(4, 0x0155) + "\r\n",
                          "data at 0x0155 was already written by line 22; under --strict each address is "
                          "written once",
                          ""},
        usual_strict_case{"a_long_record_over_the_end_of_the_row_before",
                          testing::data_line(255, 0x0200) + "\n",
                          "data at 0x0200 was already written by line 33; under --strict each address is "
                          "written once",
                          ""},
        usual_strict_case{"in_the_way_of_the_row_after", testing::data_line(1, 0x1105) + "\r\n",
                          "data at 0x1105 was already written by line 41; under --strict each address is "
                          "written once",
                          "", 18}),
    testing::case_name<usual_strict_case>);

// The usual path decodes a line of any length in its kernel's steps, the count of steps a
// constant where the kernel writes them out, and tests the record's digits and line end itself.
// Lengths on both sides of each kernel's step boundaries (AVX2: 27 | 28, 59 | 60, 72 | 73,
// 91 | 92 bytes; SSE2: 3 | 4, 19 | 20, 35 | 36; the lengths it and the portable kernel compile as
// constants, 16 and 32, and their neighbours), a line between 40 good ones of its length on
// either side, so that the usual path takes them: every kernel gives what the general path
// gives (blocks of one character, where no line is whole), in the default mode and under
// --strict, for a right line, a bad last data digit, a bad checksum digit, and one digit more
// or fewer before the line end.
std::string usual_path_text(unsigned len, const std::string& middle) {
    std::string text;
    for (unsigned i = 0; i < 2 * good_lines + 1; ++i)
        text += (i == good_lines ? middle : testing::data_line(len, i * len, i)) + "\r\n";
    return text + end_record + "\r\n";
}

TEST(usual_path, every_length_at_a_step_boundary_as_the_general_path) {
    for (const unsigned len : {1u,  3u,  4u,  15u, 16u, 17u, 19u, 20u, 27u, 28u, 31u,
                               32u, 33u, 35u, 36u, 59u, 60u, 72u, 73u, 91u, 92u, 255u}) {
        const std::string line = testing::data_line(len, good_lines * len, good_lines);
        const std::size_t last_data = line.size() - 3;  // the last data digit
        std::string bad_data = line;
        bad_data[last_data] = 'G';
        std::string bad_checksum = line;
        bad_checksum.back() = ':';
        for (const std::string& middle :
             {line, bad_data, bad_checksum, line + "0", line.substr(0, line.size() - 1)}) {
            const std::string text = usual_path_text(len, middle);
            for (const bool strict : {false, true}) {
                for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2}) {
                    if (!kernel_runs_here(kernel)) continue;
                    SCOPED_TRACE(std::string(kernel_name(kernel)) + " " + std::to_string(len) + " bytes" +
                                 (strict ? ", --strict: " : ": ") + middle);
                    const conversion_options options{.strict = strict, .kernel = kernel};
                    const testing::memory_conversion usual =
                        testing::convert_in_memory(text, 256 * 1024, 256 * 1024, options);
                    const testing::memory_conversion general =
                        testing::convert_in_memory(text, 1, 256 * 1024, options);
                    if (middle == line) {
                        ASSERT_TRUE(usual.ok) << usual.line << ": " << describe(usual.fault);
                    }
                    ASSERT_EQ(usual.ok, general.ok);
                    EXPECT_EQ(usual.line, general.line);
                    EXPECT_EQ(describe(usual.fault), describe(general.fault));
                    EXPECT_EQ(hex_dump(usual.sim), hex_dump(general.sim));
                }
            }
        }
    }
}

// With a base, over whole texts in blocks of every size: the extended address each record sets
// holds for the lines after it.
struct based_text_case : testing::named_case {
    // Kept per row, unlike in text_case, because the base moves the window of accepted addresses
    // and some rows add strict to it.
    conversion_options options;
    std::string text;
    std::string sim;
    std::string fault;
};

class based_text_table : public ::testing::TestWithParam<based_text_case> {};

TEST_P(based_text_table, same_result_for_every_block_size) {
    const based_text_case& c = GetParam();
    // The row is rebuilt as a text_case and its options go beside it, so the shared check serves
    // here too. The inner braces fill the named_case base.
    expect_every_block_size(text_case{{c.name}, c.text, c.sim, c.fault}, c.options);
}

// Two fields are needed because a base of 0 is also a choice, made by setting based alone. The
// window is 64 KiB long, here 0x08000000 to 0x0800FFFF.
constexpr conversion_options at_0800{.based = true, .base = 0x08000000};
// The data 0800 are the upper 16 bits of the addresses that follow, so a data line at 0x0010
// stands at 0x08000010. The checksum is 100 - (02 + 04 + 08) = F2 in hexadecimal. linear_0801
// moves the addresses up by 0x10000.
const std::string linear_0800 = ":020000040800F2";
const std::string linear_0801 = ":020000040801F1";

INSTANTIATE_TEST_SUITE_P(
    files, based_text_table,
    ::testing::Values(
        based_text_case{"linear_base", at_0800,
                        linear_0800 + "\n" + testing::data_line(3, 0x0010) + "\r\n" + end_record + "\n",
                        hex_dump(testing::sim_record_bytes(3, 0x0010)), ""},
        based_text_case{"data_before_any_extended_address", at_0800,
                        testing::data_line(1, 0) + "\n" + linear_0800 + "\n", "",
                        "1: data at 0x00000000 lies outside --base 0x08000000..0x0800FFFF"},
        based_text_case{"next_linear_base_leaves_the_window", at_0800,
                        linear_0800 + "\n" + testing::data_line(1, 0xFFFF) + "\n" + linear_0801 + "\n" +
                            testing::data_line(1, 0) + "\n",
                        hex_dump(testing::sim_record_bytes(1, 0xFFFF)),
                        "4: data at 0x08010000 lies outside --base 0x08000000..0x0800FFFF"},
        based_text_case{"window_across_two_linear_bases",
                        {.based = true, .base = 0x08008000},
                        linear_0800 + "\n" + testing::data_line(1, 0x8000) + "\n" + linear_0801 + "\n" +
                            testing::data_line(1, 0x7FFF) + "\n",
                        hex_dump(testing::sim_record_bytes(1, 0) + testing::sim_record_bytes(1, 0xFFFF)),
                        ""},
        based_text_case{"segment_bases",
                        {.based = true, .base = 0x10000},
                        ":020000021000EC\n" + testing::data_line(2, 0x0100) + "\n:020000021100EB\n" +
                            testing::data_line(2, 0x0000) + "\n",
                        hex_dump(testing::sim_record_bytes(2, 0x0100) + testing::sim_record_bytes(2, 0x1000)),
                        ""},
        based_text_case{"strict_takes_the_base",
                        {.strict = true, .based = true, .base = 0x08000000},
                        linear_0800 + "\n" + testing::data_line(3, 0x0010) + "\n" + end_record + "\n",
                        hex_dump(testing::sim_record_bytes(3, 0x0010)),
                        ""},
        based_text_case{"strict_segment_record_past_its_ffff",
                        {.strict = true, .based = true, .base = 0x18000},
                        ":020000021000EC\n" + testing::data_line(16, 0xFFF8) + "\n" + end_record + "\n",
                        "",
                        "2: data record at address 0xFFF8 with byte count 0x10 (16 bytes) runs past offset "
                        "0xFFFF of its extended segment, which an 8086 wraps round to 0x0000"},
        // A linear address record after a segment one: the record goes on past its FFFF.
        based_text_case{
            "strict_linear_record_past_its_ffff_after_a_segment",
            {.strict = true, .based = true, .base = 0x18000},
            ":020000021000EC\n:020000040001F9\n" + testing::data_line(16, 0xFFF8) + "\n" + end_record + "\n",
            hex_dump(testing::sim_record_bytes(16, 0x7FF8)),
            ""},
        // The same SIM address from two extended addresses: 0x9000 of segment 0 and 0x8000 of
        // segment 0x0100.
        based_text_case{
            "strict_byte_written_again_from_another_base",
            {.strict = true, .based = true, .base = 0x8000},
            testing::data_line(1, 0x9000) + "\n:020000020100FB\n" + testing::data_line(2, 0x7FFF) + "\n" +
                end_record + "\n",
            hex_dump(testing::sim_record_bytes(1, 0x1000)),
            "3: data at 0x00009000 (SIM address 0x1000) was already written by line 1; under --strict "
            "each address is written once"},
        based_text_case{"strict_still_needs_end_of_file",
                        {.strict = true, .based = true, .base = 0x08000000},
                        linear_0800 + "\n" + testing::data_line(3, 0x0010) + "\n",
                        hex_dump(testing::sim_record_bytes(3, 0x0010)),
                        "2: no end-of-file record (:00000001FF) at the end: the file may be cut short"}),
    testing::case_name<based_text_case>);

// A base of 0 with only extended addresses of 0 changes nothing: the general path alone gives
// what the usual path gives.
TEST(convert_text, base_0_gives_the_default_bytes) {
    const std::string text = testing::mixed_hex_text(11, 200 * 1024);
    const testing::memory_conversion plain = testing::convert_in_memory(text, 4096, min_text_output);
    const testing::memory_conversion based =
        testing::convert_in_memory(text, 4096, min_text_output, {.count = true, .based = true});
    ASSERT_TRUE(plain.ok) << describe(plain.fault);
    ASSERT_TRUE(based.ok) << describe(based.fault);
    // Compared as dumps, so that a mismatch prints hex digits and not raw bytes.
    EXPECT_EQ(testing::hex_dump(based.sim), testing::hex_dump(plain.sim));
    // The count kept during conversion is held against the records read back from the bytes
    // themselves.
    EXPECT_EQ(based.counts.sim_records, testing::read_sim(based.sim).records.size());
}

// With a base, the counts are of SIM addresses.
TEST(convert_text, counts_sim_addresses_with_a_base) {
    // The data line stands at 0x08001000, which is the base given below, so its first byte has SIM
    // address 0 and its hundredth 0x63.
    const std::string text = linear_0800 + "\n" + testing::data_line(100, 0x1000) + "\n" + end_record + "\n";
    const testing::memory_conversion got =
        testing::convert_in_memory(text, 7, 64 * 1024, {.count = true, .based = true, .base = 0x08001000});
    ASSERT_TRUE(got.ok) << describe(got.fault);
    // The 100 bytes need two SIM records but come from one data record, hence "1 data record
    // split". The linear address and the end-of-file record are the two skipped: they give no SIM
    // record, though the first still sets the address.
    EXPECT_EQ(
        describe(got.counts),
        "2 SIM records (1 data record split), 100 data bytes at 0x0000-0x0063, 2 records of other types "
        "skipped");
}

// The strict rules only refuse: what they accept converts to the very bytes of the default mode.
TEST(convert_text, strict_gives_the_default_bytes) {
    std::string text;
    // Counts 0 and 255 are the least and the greatest that two hex digits can hold. Spacing by
    // 0x80 * count keeps the records apart and below 0xFFFF: the last starts at 0x7F80 and ends at
    // 0x807E, so strict finds no address to refuse.
    for (unsigned count : {0u, 1u, 16u, 32u, 72u, 73u, 255u})
        text += testing::data_line(count, 0x80 * count, count) + "\r\n";
    // Both records have right checksums and give no data. The extended linear address is 0, as
    // strict demands without a base, and the end-of-file record has to come last.
    text += ":020000040000FA\n:0400000500000000F7\n" + end_record + "\n";
    const testing::memory_conversion plain = testing::convert_in_memory(text, 5);
    const testing::memory_conversion strict =
        testing::convert_in_memory(text, 5, min_text_output, {.strict = true});
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(strict.ok) << describe(strict.fault);
    EXPECT_EQ(testing::hex_dump(strict.sim), testing::hex_dump(plain.sim));
}

TEST(convert_text, counts_what_it_converts) {
    const std::string text = ":020000040000FA\n" + testing::data_line(100, 0x1000) + "\n" +
                             testing::example_line + "\n" + testing::data_line(0, 0x9000) + "\n" +
                             end_record + "\n";
    for (const conversion_options options :
         {conversion_options{.count = true}, conversion_options{.strict = true, .count = true}}) {
        for (const std::size_t block : {std::size_t{1}, text.size()}) {
            const testing::memory_conversion got =
                testing::convert_in_memory(text, block, 64 * 1024, options);
            ASSERT_TRUE(got.ok) << describe(got.fault);
            EXPECT_EQ(
                describe(got.counts),
                "4 SIM records (1 data record split), 103 data bytes at 0x0000-0x0002 and 0x1000-0x1063, "
                "2 records of "
                "other types "
                "skipped");
        }
    }
    EXPECT_EQ(describe(conversion_counts{}),
              "0 SIM records (0 data records split), 0 data bytes, 0 records of other types skipped");
}

// What the default mode did not refuse, in the counts' words: bytes written over others, and
// extended address records of a value other than 0, from the usual path and the general one
// (a space after the checksum) alike; the first four ranges, merged, and a count of the rest.
TEST(convert_text, counts_what_the_default_mode_let_pass) {
    struct let_pass_case {
        std::string text;
        std::string words;
    };
    const let_pass_case cases[] = {
        {testing::data_line(16, 0) + "\n" + testing::data_line(16, 8) + " \n" + testing::data_line(16, 0x18),
         "3 SIM records (0 data records split), 48 data bytes at 0x0000-0x0027, 8 bytes written over earlier "
         "ones, 0 records of other types skipped"},
        {testing::data_line(1, 0x500) + "\n" + testing::data_line(1, 0x100) + "\n" +
             testing::data_line(1, 0x300) + "\n" + testing::data_line(1, 0x400) + "\n" +
             testing::data_line(1, 0x200) + "\n" + testing::data_line(1, 0) + "\n" +
             testing::data_line(1, 1) + "\n",
         "7 SIM records (0 data records split), 7 data bytes at 0x0000-0x0001, 0x0100-0x0100, 0x0200-0x0200, "
         "0x0300-0x0300 and 2 more ranges, 0 records of other types skipped"},
        {linear_0800 + "\n:020000021000EC\n:020000040000FA\n" + linear_0801 + " \n:020000020000FC \n" +
             testing::data_line(1, 0xFFFF) + "\n" + testing::data_line(1, 0xFFFF) + "\n",
         "2 SIM records (0 data records split), 2 data bytes at 0xFFFF-0xFFFF, 1 byte written over an "
         "earlier "
         "one, 5 records of other types skipped, 3 extended address records not applied (use --base or "
         "--strict)"},
    };
    for (const let_pass_case& c : cases) {
        for (const std::size_t block : {std::size_t{1}, c.text.size() + 1}) {
            const testing::memory_conversion got =
                testing::convert_in_memory(c.text, block, 64 * 1024, {.count = true});
            ASSERT_TRUE(got.ok) << describe(got.fault);
            EXPECT_EQ(describe(got.counts), c.words) << "block " << block;
        }
    }
}

// A record that runs past FFFF goes on at 0: its bytes stand in two ranges, not all of 64 KiB,
// and the ranges come ascending.
TEST(convert_text, counts_the_two_ranges_of_a_wrapping_record) {
    struct wrap_case {
        std::string text;
        std::string ranges;
    };
    const wrap_case cases[] = {
        {testing::data_line(2, 0xFFFF), "at 0x0000-0x0000 and 0xFFFF-0xFFFF, wrapping at 0xFFFF"},
        {testing::data_line(32, 0xFFF0) + "\n" + testing::data_line(4, 0x8000),
         "at 0x0000-0x000F, 0x8000-0x8003 and 0xFFF0-0xFFFF, wrapping at 0xFFFF"},
        {testing::data_line(16, 0xFFF0), "at 0xFFF0-0xFFFF"},
    };
    for (const wrap_case& c : cases) {
        const testing::memory_conversion got =
            testing::convert_in_memory(c.text, c.text.size() + 1, 64 * 1024, {.count = true});
        ASSERT_TRUE(got.ok) << describe(got.fault);
        EXPECT_NE(describe(got.counts).find(" data bytes " + c.ranges + ", "), std::string::npos)
            << describe(got.counts);
    }
}

TEST(convert_text, asks_for_room_before_each_line) {
    text_state state;
    // One byte short of the minimum. The line itself is valid, so only the lack of room can hold
    // it back.
    std::vector<std::uint8_t> out(min_text_output - 1);
    const text_result r = convert_text(state, ":0100100055AA\n", out);
    // Both must stay 0 together: a caller can then empty its buffer and offer the same text again
    // without losing or doubling a line.
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.written, 0u);
}

// With room for more than a page, the SIM bytes go out in whole pages, the start of the next
// held back, and the last write takes the rest: the same bytes as one big buffer gives.
TEST(convert_text, writes_whole_pages_but_the_last) {
    const std::string text = testing::mixed_hex_text(3, 200'000);
    for (const std::size_t output_size : {file_page_size + min_text_output, 3 * file_page_size + 1000}) {
        std::vector<char> input(4096);
        std::vector<std::uint8_t> output(output_size);
        std::string sim;
        std::vector<std::size_t> writes;
        const auto write = [&](std::span<const std::uint8_t> bytes) {
            sim.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            writes.push_back(bytes.size());
            return true;
        };
        ASSERT_EQ(convert_blocks(input, output, {}, testing::text_source{text}, write).stop,
                  conversion_stop::finished);
        EXPECT_EQ(sim, testing::convert_in_memory(text, 256 * 1024, 1 << 22).sim) << output_size;
        ASSERT_GT(writes.size(), 2u) << output_size;
        for (std::size_t i = 0; i + 1 < writes.size(); ++i)
            ASSERT_EQ(writes[i] % file_page_size, 0u) << output_size << ", write " << i << ": " << writes[i];
    }
}

// A bad line after the first write ends the output at a record: every record of the lines
// before it is written, though the whole pages alone would end inside one; before any write,
// nothing is written.
TEST(convert_text, a_bad_line_leaves_the_records_before_it_whole_or_none) {
    const std::string text = testing::mixed_hex_text(3, 200'000);
    for (const std::size_t cut : {text.size() / 3, text.size() / 2}) {
        const std::size_t at = text.find('\n', cut) + 1;
        const std::string bad = text.substr(0, at) + ":10ZZ\n" + text.substr(at);
        std::string before = testing::convert_in_memory(text.substr(0, at), 4096, 1 << 22).sim;
        before.resize(before.size() - sim_end_marker.size());
        for (const std::size_t output_size :
             {file_page_size + min_text_output, 3 * file_page_size + 1000, std::size_t{1} << 22}) {
            const testing::memory_conversion got = testing::convert_in_memory(bad, 4096, output_size);
            ASSERT_FALSE(got.ok);
            const std::string expected = output_size < before.size() ? before : "";
            EXPECT_TRUE(got.sim == expected)
                << output_size << ": " << got.sim.size() << " bytes, not " << expected.size();
        }
    }
}

// Every hex kernel this processor runs, through the usual path, gives the bytes the plain
// reference reads from text of every shape, in both modes, for block sizes that cut lines
// anywhere, near the end of a block too. --strict gets text that writes each byte once.
TEST(convert_text, every_kernel_gives_the_reference_bytes) {
    const std::string round_again = testing::mixed_hex_text(7, 300'000);
    const std::string once = testing::mixed_hex_text(7, 300'000, testing::placing::once);
    for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2}) {
        if (!kernel_runs_here(kernel)) continue;
        for (const std::size_t block : {std::size_t{256 * 1024}, std::size_t{4093}, std::size_t{61}}) {
            for (const bool strict : {false, true}) {
                SCOPED_TRACE(std::string(kernel_name(kernel)) + " block " + std::to_string(block) +
                             (strict ? " strict" : ""));
                const std::string& text = strict ? once : round_again;
                const auto expected = testing::reference_records(text);
                ASSERT_TRUE(expected.has_value());
                const testing::memory_conversion got =
                    testing::convert_in_memory(text, block, 64 * 1024, {.strict = strict, .kernel = kernel});
                ASSERT_TRUE(got.ok) << got.line << ": " << describe(got.fault);
                const testing::sim_read read = testing::read_sim(got.sim);
                ASSERT_TRUE(read.error.empty()) << read.error;
                EXPECT_TRUE(read.records == *expected);
            }
        }
    }
}

// A character changed anywhere gets the same verdict from every kernel: a non-digit that of
// the plain reference, and under --strict a digit changed, which breaks the line's checksum,
// a fault on that very line, in the same words from every kernel.
TEST(convert_text, every_kernel_finds_the_bad_line) {
    const std::string text = testing::mixed_hex_text(8, 20'000);
    // std::mt19937 gives the same numbers everywhere for a given seed, so a failing round comes
    // back on the next run.
    std::mt19937 random(9);
    for (int round = 0; round < 60; ++round) {
        std::string changed = text;
        // The 20 characters held back at the end give the loop below room to step over a line end
        // and a record mark without leaving the string.
        std::size_t at = random() % (text.size() - 20);
        while (changed[at] == ':' || changed[at] == '\r' || changed[at] == '\n') ++at;
        // Odd rounds are strict, so each mode gets 30 of the 60.
        const bool strict = round % 2 == 1;
        // A 0 becomes 1 and any other digit 0, so the value really changes. One digit moves its
        // byte by 1 to 15, or by 16 times that, at most 240. The sum modulo 256 therefore cannot
        // stay the same, and strict must refuse the line. The default mode does not test the sum,
        // so it gets an x instead.
        changed[at] = strict ? (changed[at] == '0' ? '1' : '0') : 'x';
        // One more than the line feeds before the change. The reported line must match this count.
        const auto line = static_cast<std::uint64_t>(
            std::count(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
        // Holds the wording of the first kernel that runs in this round; each later one must
        // repeat it exactly.
        std::string words;
        for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2}) {
            if (!kernel_runs_here(kernel)) continue;
            SCOPED_TRACE(std::string(kernel_name(kernel)) + " at " + std::to_string(at));
            const testing::memory_conversion got = testing::convert_in_memory(
                changed, changed.size(), 64 * 1024, {.strict = strict, .kernel = kernel});
            if (!strict) {
                // The reference decides whether the x is a fault at all. Where it is not, there is
                // no line or wording left to compare.
                EXPECT_EQ(got.ok, testing::reference_records(changed).has_value());
                if (got.ok) continue;
            }
            ASSERT_FALSE(got.ok);
            EXPECT_EQ(got.line, line);
            if (words.empty()) words = describe(got.fault);
            EXPECT_EQ(describe(got.fault), words);
        }
    }
}

// Inputs the fuzzers once failed on: each converts as the plain reference reads it.
TEST(convert_text, fuzz_findings_agree_with_reference) {
    const std::filesystem::path findings =
        std::filesystem::path(IHEX2SIM_SOURCE_DIR) / "tests" / "fuzz" / "regressions" / "conversion";
    // Each file found is a case, so adding one needs no change here. A missing directory throws
    // and fails the test, while an empty one checks nothing.
    for (const auto& entry : std::filesystem::directory_iterator(findings)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = testing::read_file(entry.path());
        const auto expected = testing::reference_records(text);
        const testing::memory_conversion whole = testing::convert_in_memory(text, text.size() + 1);
        // An ASSERT, because *expected is read below whenever whole.ok holds, and only equal
        // verdicts make sure that it has a value.
        ASSERT_EQ(whole.ok, expected.has_value());
        if (whole.ok) {
            EXPECT_EQ(testing::read_sim(whole.sim).records, *expected);
        }
        // One byte at a time takes the general path for every line: it must agree, line
        // numbers of faults included.
        const testing::memory_conversion bytewise = testing::convert_in_memory(text, 1);
        EXPECT_EQ(bytewise.ok, whole.ok);
        EXPECT_EQ(bytewise.line, whole.line);
        // Compared for refused inputs as well: the records written before the fault must not
        // depend on the block size.
        EXPECT_EQ(bytewise.sim, whole.sim);
    }
}

}  // namespace
}  // namespace ihex2sim
