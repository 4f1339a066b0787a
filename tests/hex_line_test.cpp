/*
 * Feeds single lines to convert_line and compares the SIM bytes and the words of the fault with
 * those expected. The tables cover the default rules, the strict rules, lines that come out the
 * same under both, and data placed in a window of 64 KiB; their rows all go through convert(). No
 * state passes from one line to the next: what earlier lines would have set, such as the extended
 * address or the end of the file, comes in through line_rules. The tests after the tables call the
 * converter directly, and the last one judges the start of a file instead of a line.
 */
#include "records/hex_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/case_table.hpp"
#include "tests/support/hex_lines.hpp"

namespace ihex2sim {
namespace {

using testing::data_line;
using testing::example_line;
using testing::example_record;
using testing::hex_dump;
using testing::sim_record_bytes;

struct converted {
    // A record is a two-byte length, 42, the address with its high byte first, the data, and FF FF
    // FF. The length counts the 42, the address and the data: three bytes at 12AB give 00 06 42 12
    // AB AA BB CC FF FF FF. A record is therefore 8 bytes longer than its data.
    std::string sim;    // the SIM bytes, as a dump
    std::string fault;  // describe() of the fault, empty when none
};

// The output array must hold the largest line's records: 255 data bytes split into four records
// take 255 + 4 * 8 = 287 bytes. Without rules given, the line is converted under the default ones.
converted convert(const std::string& line, line_rules rules = {}) {
    std::array<std::uint8_t, max_line_output> out{};
    const line_result result = convert_line(line, out, rules);
    // Cut at sim_size, not at the array's end, so the dump shows just what the converter claims to
    // have written. A refused line must therefore report size 0 to match the empty dump its row
    // expects.
    std::string bytes(reinterpret_cast<const char*>(out.data()), result.sim_size);
    return {hex_dump(bytes), describe(result)};
}

// The first string of a row goes to the base and names the test. GoogleTest takes only letters,
// digits and underscores in such names, and no name twice in one instantiation.
struct line_case : testing::named_case {
    // A std::string because a line may hold NUL characters. The row nul_in_data passes the length
    // 17, as the literal would otherwise end at its first NUL; the second NUL is written \000,
    // since an octal escape stops after three digits and leaves the 3 that follows as a character.
    std::string line;
    std::string sim;
    // Columns in these words count from 1: the mark is at 1, the byte count at 2 and 3, the
    // address at 4 to 7, the type at 8 and 9, the data from 10. With three data bytes the data end
    // at column 15, the checksum stands at 16 and 17, and anything after it starts at 18.
    std::string fault;
};

class convert_line_table : public ::testing::TestWithParam<line_case> {};

// Compares both halves even when the first differs, so a failure shows the bytes and the words
// together. A line that gives neither, such as an end-of-file record, has both empty.
void expect_case(const line_case& c, line_rules rules) {
    const converted got = convert(c.line, rules);
    EXPECT_EQ(got.sim, c.sim);
    EXPECT_EQ(got.fault, c.fault);
}

TEST_P(convert_line_table, gives_records_or_fault) { expect_case(GetParam(), {}); }

// The dump shared by rows whose data are 02 00 3B at address 0000, so that rows differing only in
// checksum, mark or trailing text visibly expect the same record.
const std::string& three_bytes = example_record;

// The default rules leave the mark, the checksum's value and trailing text unexamined, and a
// record of another type than 00 gives no bytes, even with data that are not digits. A ':' in the
// checksum's columns or right after them is still refused, because a second record would be lost.
// More than 72 data bytes are split, and the later address is kept to 16 bits: 73 bytes at FFF0
// put the last one at FFF0 + 48 = 10038, written as 0038. The length limit is tried on both sides:
// 9 + 1015 = 1024 characters pass, 1025 do not.
INSTANTIATE_TEST_SUITE_P(
    records, convert_line_table,
    ::testing::Values(
        line_case{"wrong_checksum_converts", ":0300000002003B00", three_bytes, ""},
        line_case{"missing_checksum_converts", ":0300000002003B", three_bytes, ""},
        line_case{"trailing_text_not_examined", ":0300000002003BC0 ; boot <x>", three_bytes, ""},
        line_case{"mark_not_examined", "X0300000002003BC0", three_bytes, ""},
        line_case{"lower_case_digits", ":0312ab00aabbcc00", "00 06 42 12 AB AA BB CC FF FF FF", ""},
        line_case{"address_high_byte_first", ":0112AB0055FF", "00 04 42 12 AB 55 FF FF FF", ""},
        line_case{"no_data_bytes", ":00ABCD0000", "00 03 42 AB CD FF FF FF", ""},
        line_case{"extended_linear_address", ":020000040001F9", "", ""},
        line_case{"extended_segment_address", ":020000021200EA", "", ""},
        line_case{"unknown_type", ":00000099", "", ""},
        line_case{"other_type_data_not_examined", ":02000004zz", "", ""}, line_case{"empty_line", "", "", ""},
        line_case{"sixteen_bytes", data_line(16, 0x0100), hex_dump(sim_record_bytes(16, 0x0100, 0)), ""},
        line_case{"thirty_two_bytes", data_line(32, 0), hex_dump(sim_record_bytes(32, 0, 0)), ""},
        line_case{"seventy_two_bytes_one_record", data_line(72, 0x2000),
                  hex_dump(sim_record_bytes(72, 0x2000, 0)), ""},
        line_case{"seventy_three_bytes_split_with_wrapped_address", data_line(73, 0xFFF0),
                  hex_dump(sim_record_bytes(72, 0xFFF0, 0) + sim_record_bytes(1, 0x0038, 72)), ""},
        line_case{"hundred_bytes_split", data_line(100, 0x1000),
                  hex_dump(sim_record_bytes(72, 0x1000, 0) + sim_record_bytes(28, 0x1048, 72)), ""},
        line_case{"longest_line_accepted", ":00000001" + std::string(1015, 'x'), "", ""},
        line_case{"overlong_line", ":00000001" + std::string(1016, 'x'), "",
                  "line is longer than 1024 characters"},
        line_case{"web_page", "<!DOCTYPE html>", "",
                  "found '!' at column 2, expected a hexadecimal digit of the byte count"},
        line_case{"bad_address_digit", ":03000x0002003BC0", "",
                  "found 'x' at column 7, expected a hexadecimal digit of the address"},
        line_case{"bad_type_digit", ":030000 002003BC0", "",
                  "found ' ' at column 8, expected a hexadecimal digit of the record type"},
        line_case{"bad_data_digit", ":03000000020G3BC0", "",
                  "found 'G' at column 13, expected a hexadecimal digit of the data"},
        line_case{"nul_in_data", std::string(":0300000002\0\0003BC0", 17), "",
                  "found '\\x00' at column 12, expected a hexadecimal digit of the data"},
        line_case{"non_ascii_byte", ":\xC3\xA9", "",
                  "found '\\xc3' at column 2, expected a hexadecimal digit of the byte count"},
        line_case{"tab_in_header", ":03\t00000", "",
                  "found '\\t' at column 4, expected a hexadecimal digit of the address"},
        line_case{"leading_space_shifts_columns", " :0300000002003BC0", "",
                  "found ':' at column 2, expected a hexadecimal digit of the byte count"},
        line_case{"short_header", ":030000", "",
                  "line too short: a record needs at least 9 characters, found 7"},
        line_case{"odd_data_digits", ":030000000200A", "",
                  "line too short: byte count 0x03 (3 bytes) needs 6 data digits, found 5"},
        line_case{"count_ff_with_short_data", ":FF00000000", "",
                  "line too short: byte count 0xFF (255 bytes) needs 510 data digits, found 2"},
        line_case{"one_byte_short", ":01001000", "",
                  "line too short: byte count 0x01 (1 byte) needs 2 data digits, found 0"},
        // A record mark right after the checksum, or in its columns, is a second record, which
        // would be lost; one further on is trailing text.
        line_case{"second_record_after_checksum", ":0300000002003BC0:0100100055AA", "",
                  "found ':' at column 18 after the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        line_case{"second_record_after_other_type", ":020000040000FA:0100100055AA", "",
                  "found ':' at column 16 after the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        line_case{"record_mark_later_in_trailing_text", ":0300000002003BC0 :x", three_bytes, ""},
        line_case{"record_mark_in_place_of_checksum", ":0300000002003B:0300100002003BB0", "",
                  "found ':' at column 16 in the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        line_case{"record_mark_in_the_checksum_s_second_column", ":0300000002003BC:0100100055AA", "",
                  "found ':' at column 17 in the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        line_case{"address_field_not_examined", ":021234040000B4", "", ""}),
    testing::case_name<line_case>);

// Under the strict rules: every line a whole, well-formed record the 16-bit SIM format can place.
class strict_line_table : public ::testing::TestWithParam<line_case> {};

// The same comparison with strict set. The rows have no base, so extended addresses other than 0
// are refused here, while the table with a base accepts them.
TEST_P(strict_line_table, gives_records_or_fault) { expect_case(GetParam(), {.strict = true}); }

// Records refused for their type, byte count, address field or base carry a right checksum, so
// that the rule under test is the one that refuses them: 02 + 12 + 34 + 04 + B4 = 100 for the row
// with address field 1234. Data may end at FFFF but not pass it: 16 bytes at FFF0 end there, and
// at FFF1 the last byte would be at 10000. In the row with DEL in the data the literal is cut
// after \x7f, as the hexadecimal escape would otherwise take in the C0 that follows.
INSTANTIATE_TEST_SUITE_P(
    records, strict_line_table,
    ::testing::Values(
        line_case{"extended_linear_address_0", ":020000040000FA", "", ""},
        line_case{"extended_segment_address_0", ":020000020000FC", "", ""},
        line_case{"start_segment_address", ":0400000300001234B3", "", ""},
        line_case{"data_up_to_ffff", data_line(16, 0xFFF0), hex_dump(sim_record_bytes(16, 0xFFF0)), ""},
        line_case{"wrong_checksum", ":0300000002003B00", "",
                  "wrong checksum: found 0x00, the record needs 0xC0"},
        line_case{"wrong_checksum_of_end_of_file", ":00000001FE", "",
                  "wrong checksum: found 0xFE, the record needs 0xFF"},
        line_case{"no_record_mark", "X0300000002003BC0", "",
                  "found 'X' at column 1, expected the record mark ':'"},
        line_case{"motorola_s_record", "S1130000285F245F2212226A000424290008237C2A", "",
                  "found 'S' at column 1, expected the record mark ':'"},
        line_case{"missing_checksum", ":0300000002003B", "",
                  "line too short: the checksum needs 2 digits after the data, found 0"},
        line_case{"half_a_checksum", ":0300000002003BC", "",
                  "line too short: the checksum needs 2 digits after the data, found 1"},
        line_case{"bad_checksum_digit", ":0300000002003BCx", "",
                  "found 'x' at column 17, expected a hexadecimal digit of the checksum"},
        // The field a column belongs to at its edges: the checksum's first digit, after data
        // and after none; DEL shown as the byte it is.
        line_case{"bad_first_checksum_digit", ":0300000002003BG0", "",
                  "found 'G' at column 16, expected a hexadecimal digit of the checksum"},
        line_case{"bad_first_checksum_digit_without_data", ":00000001GF", "",
                  "found 'G' at column 10, expected a hexadecimal digit of the checksum"},
        line_case{"delete_in_the_last_data_digit",
                  ":0300000002003\x7f"
                  "C0",
                  "", "found '\\x7f' at column 15, expected a hexadecimal digit of the data"},
        line_case{"delete_after_the_checksum", ":0300000002003BC0\x7f", "",
                  "found '\\x7f' at column 18 after the checksum, expected the end of the line"},
        line_case{"bad_data_digit_of_other_type", ":02000004zz00FA", "",
                  "found 'z' at column 10, expected a hexadecimal digit of the data"},
        line_case{"trailing_text", ":0300000002003BC0 ; boot", "",
                  "found ' ' at column 18 after the checksum, expected the end of the line"},
        line_case{"trailing_space", ":00000001FF ", "",
                  "found ' ' at column 12 after the checksum, expected the end of the line"},
        line_case{"unknown_type", ":00000006FA", "", "unknown record type 06: known types are 00 to 05"},
        line_case{
            "end_of_file_with_data", ":01000001AA54", "",
            "record type 01 (end of file) needs byte count 0x00 (0 bytes), found byte count 0x01 (1 byte)"},
        line_case{
            "extended_linear_address_of_four_bytes", ":0400000400000000F8", "",
            "record type 04 (extended linear address) needs byte count 0x02 (2 bytes), found byte count "
            "0x04 (4 bytes)"},
        line_case{
            "start_linear_address_of_two_bytes", ":020000050000F9", "",
            "record type 05 (start linear address) needs byte count 0x04 (4 bytes), found byte count 0x02 "
            "(2 bytes)"},
        line_case{"extended_linear_address_1", ":020000040001F9", "",
                  "extended linear address 0x0001 sets base 0x00010000; the 16-bit SIM format takes base 0 "
                  "only without --base"},
        line_case{"extended_segment_address_1000", ":020000021000EC", "",
                  "extended segment address 0x1000 sets base 0x10000; the 16-bit SIM format takes base 0 "
                  "only without --base"},
        line_case{
            "data_past_ffff", data_line(16, 0xFFF1), "",
            "data record at address 0xFFF1 with byte count 0x10 (16 bytes) runs past address 0xFFFF, beyond "
            "the 16-bit SIM format"},
        line_case{"second_record_after_checksum", ":00000001FF:00000001FF", "",
                  "found ':' at column 12 after the checksum: a second record on this line; put each "
                  "record on a line of its own"},
        // Types 02 to 05 carry their value in the data: the address field is 0000.
        line_case{"extended_linear_address_at_1234", ":021234040000B4", "",
                  "record type 04 (extended linear address) needs the address field 0x0000, found 0x1234"},
        line_case{"extended_segment_address_at_0001", ":020001020000FB", "",
                  "record type 02 (extended segment address) needs the address field 0x0000, found 0x0001"},
        line_case{"start_segment_address_at_ffff", ":04FFFF0300001234B5", "",
                  "record type 03 (start segment address) needs the address field 0x0000, found 0xFFFF"},
        line_case{"start_linear_address_at_0001", ":0400010500000000F6", "",
                  "record type 05 (start linear address) needs the address field 0x0000, found 0x0001"}),
    testing::case_name<line_case>);

// Lines that give the same under both rules: each stated once, checked in both modes.
class line_table_of_both_modes : public ::testing::TestWithParam<line_case> {};

TEST_P(line_table_of_both_modes, gives_records_or_fault) {
    // The default rules come first, then the strict ones. expect_case does not stop the test on a
    // mismatch, so the second mode is checked even if the first fails.
    expect_case(GetParam(), {});
    expect_case(GetParam(), {.strict = true});
}

// A row belongs here only if it also meets the strict rules or breaks a rule that both modes
// share, so the accepted records have right checksums and stay below 10000. The largest byte
// count, 255, is 3 * 72 + 39, hence four records at 0, 72, 144 and 216. Lines of white space count
// as blank, with vertical tab and form feed among it. A byte order mark gets words of its own,
// where a complaint about a digit at column 2 would hide the cause from the user.
INSTANTIATE_TEST_SUITE_P(
    records, line_table_of_both_modes,
    ::testing::Values(
        line_case{"data_record", example_line, three_bytes, ""},
        line_case{"lower_case_digits_with_their_checksum", ":0300000002003bc0", three_bytes, ""},
        line_case{"end_of_file_record", ":00000001FF", "", ""},
        line_case{"start_linear_address", ":0400000500000000F7", "", ""},
        line_case{"blank_line", " \t\v\f ", "", ""}, line_case{"blank_line_of_space_and_tab", " \t", "", ""},
        line_case{"largest_count_split_in_four", data_line(255, 0),
                  hex_dump(sim_record_bytes(72, 0, 0) + sim_record_bytes(72, 72, 72) +
                           sim_record_bytes(72, 144, 144) + sim_record_bytes(39, 216, 216)),
                  ""},
        line_case{"short_data", ":0300000002", "",
                  "line too short: byte count 0x03 (3 bytes) needs 6 data digits, found 2"},
        line_case{"byte_order_mark_before_data", "\xEF\xBB\xBF:0300000002003BC0", "",
                  "line starts with a UTF-8 byte order mark (EF BB BF); save the file without it"},
        line_case{"byte_order_mark_before_end_of_file", "\xEF\xBB\xBF:00000001FF", "",
                  "line starts with a UTF-8 byte order mark (EF BB BF); save the file without it"}),
    testing::case_name<line_case>);

// With a base: the extended address the line before set, the window, and where the data land.
struct based_case : testing::named_case {
    // The extended field stands for the address an earlier record set, given as the full base: a
    // segment value is already shifted, as in 0x1000 << 4. The segment flag tells which kind of
    // record set it, since the sum alone cannot.
    line_rules rules;
    std::string line;
    std::string sim;
    // For data outside the window the words name the first byte that lies outside, not the
    // record's start: 16 bytes from 0x0800FFF8 in the window at 0x08000000 are reported at
    // 0x08010000. Data below the window are reported at their first byte, 0x08007FF8 for the
    // window at 0x08008000.
    std::string fault;
};

// With clip set, a record outside the window is dropped without a fault, so bytes and words are
// both empty. Two rules come before that: a record running past offset FFFF of its segment, or
// past 0xFFFFFFFF, is refused even if it starts outside the window.
class based_line_table : public ::testing::TestWithParam<based_case> {};

// The rules come from the row instead of being fixed for the table, so default, strict and
// clipping rows stand side by side and can be compared for the same record.
TEST_P(based_line_table, places_data_in_the_window) {
    const based_case& c = GetParam();
    const converted got = convert(c.line, c.rules);
    EXPECT_EQ(got.sim, c.sim);
    EXPECT_EQ(got.fault, c.fault);
}

// Window and extended address are equal here, so data keep the address written in their line:
// 0x08000000 + 0x0100 - 0x08000000 = 0x0100. The window ends at 0x0800FFFF.
constexpr line_rules linked_at_0800 = {.based = true, .window = 0x08000000, .extended = 0x08000000};
// 0xFFFFFFF0 + 0x20 is 0x100000010, which 32 bits would cut to 0x10. The three rows that share
// this text require the same refusal with a base alone, with clip and with strict.
constexpr const char* past_32_bits_message =
    "data record at 0xFFFFFFF0 with byte count 0x20 (32 bytes) runs past address 0xFFFFFFFF, the end of "
    "the 32-bit address space; end the data at 0xFFFFFFFF or set a lower extended address";

// The address in the SIM record is extended + line address - window, and the whole record must fit
// in 0000 to FFFF. With window 0x08008000 and extended 0x08010000, address 7FF0 gives 0x08017FF0 -
// 0x08008000 = FFF0. A segment base is added without wrapping at 1 MiB: 0xFFFF0 + 0xFFF0 =
// 0x10FFE0, or FFE0 in the window at 0x100000. A record without data must also lie in the window.
// Unlike in the default table, the byte count and digits of extended address records are checked
// here, since their value places the data that follow.
INSTANTIATE_TEST_SUITE_P(
    records, based_line_table,
    ::testing::Values(
        based_case{"linear_base_at_window", linked_at_0800, data_line(16, 0x0100),
                   hex_dump(sim_record_bytes(16, 0x0100)), ""},
        based_case{"last_bytes_of_window", linked_at_0800, data_line(16, 0xFFF0),
                   hex_dump(sim_record_bytes(16, 0xFFF0)), ""},
        based_case{"split_near_window_end", linked_at_0800, data_line(100, 0xFF00),
                   hex_dump(sim_record_bytes(72, 0xFF00, 0) + sim_record_bytes(28, 0xFF48, 72)), ""},
        based_case{"segment_base",
                   {.based = true, .window = 0x10000, .extended = 0x1000 << 4},
                   data_line(3, 0x0020),
                   hex_dump(sim_record_bytes(3, 0x0020)),
                   ""},
        based_case{"window_across_two_linear_bases",
                   {.based = true, .window = 0x08008000, .extended = 0x08010000},
                   data_line(16, 0x7FF0),
                   hex_dump(sim_record_bytes(16, 0xFFF0)),
                   ""},
        // A record whose address runs past FFFF goes on to the next 64 KiB, not round to 0.
        based_case{"record_past_its_ffff_goes_on",
                   {.based = true, .window = 0x07FF8000, .extended = 0x07FF0000},
                   data_line(16, 0xFFF8),
                   hex_dump(sim_record_bytes(16, 0x7FF8)),
                   ""},
        based_case{"no_bytes_at_window_start", linked_at_0800, ":0000000000", "00 03 42 00 00 FF FF FF", ""},
        based_case{"straddles_window_end", linked_at_0800, data_line(16, 0xFFF8), "",
                   "data at 0x08010000 lies outside --base 0x08000000..0x0800FFFF"},
        based_case{"below_window",
                   {.based = true, .window = 0x08008000, .extended = 0x08000000},
                   data_line(16, 0x7FF8),
                   "",
                   "data at 0x08007FF8 lies outside --base 0x08008000..0x08017FFF"},
        based_case{"above_window",
                   {.based = true, .window = 0x08000000, .extended = 0x08010000},
                   data_line(1, 0x0000),
                   "",
                   "data at 0x08010000 lies outside --base 0x08000000..0x0800FFFF"},
        based_case{"no_bytes_past_window",
                   {.based = true, .window = 0, .extended = 0x10000},
                   ":0000000000",
                   "",
                   "data at 0x00010000 lies outside --base 0x00000000..0x0000FFFF"},
        // Without an extended address record, a base above 0 takes no data at all.
        based_case{"no_extended_address_yet",
                   {.based = true, .window = 0x08000000},
                   data_line(1, 0x0000),
                   "",
                   "data at 0x00000000 lies outside --base 0x08000000..0x0800FFFF"},
        // Bytes past 0xFFFFFFFF have no address: refused by --base, --window and --strict alike,
        // naming the record's first address, never a 33-bit one.
        based_case{"past_32_bits",
                   {.based = true, .window = 0xFFFF0000, .extended = 0xFFFF0000},
                   data_line(32, 0xFFF0),
                   "",
                   past_32_bits_message},
        based_case{"window_refuses_past_32_bits",
                   {.based = true, .window = 0, .extended = 0xFFFF0000, .clip = true},
                   data_line(32, 0xFFF0),
                   "",
                   past_32_bits_message},
        based_case{"strict_refuses_past_32_bits",
                   {.strict = true, .based = true, .window = 0xFFFF0000, .extended = 0xFFFF0000},
                   data_line(32, 0xFFF0),
                   "",
                   past_32_bits_message},
        based_case{"ends_at_ffffffff",
                   {.based = true, .window = 0xFFFF0000, .extended = 0xFFFF0000, .clip = true},
                   data_line(16, 0xFFF0),
                   hex_dump(sim_record_bytes(16, 0xFFF0)),
                   ""},
        // Segment base and address add up past 1 MiB without wrapping round as on an 8086.
        based_case{"segment_base_plus_offset_past_1_mib",
                   {.based = true, .window = 0x100000, .extended = 0xFFFF << 4},
                   data_line(32, 0xFFF0),
                   hex_dump(sim_record_bytes(32, 0xFFE0)),
                   ""},
        based_case{"extended_address_gives_no_record", linked_at_0800, ":020000040800F2", "", ""},
        based_case{"extended_address_of_four_bytes", linked_at_0800, ":0400000400000000F8", "",
                   "record type 04 (extended linear address) needs byte count 0x02 (2 bytes), found byte "
                   "count 0x04 (4 bytes)"},
        based_case{"extended_address_cut_short", linked_at_0800, ":0200000208", "",
                   "line too short: byte count 0x02 (2 bytes) needs 4 data digits, found 2"},
        based_case{"extended_address_bad_digit", linked_at_0800, ":020000040x00F2", "",
                   "found 'x' at column 11, expected a hexadecimal digit of the data"},
        // Under the strict rules the window replaces the rule of base 0, and nothing else.
        based_case{"strict_takes_nonzero_base", {.strict = true, .based = true}, ":020000040800F2", "", ""},
        based_case{"strict_keeps_address_field_rule",
                   {.strict = true, .based = true},
                   ":021234040000B4",
                   "",
                   "record type 04 (extended linear address) needs the address field 0x0000, found 0x1234"},
        // A linear record goes on past its address FFFF, as srec_cat writes them; a segment's
        // offset would wrap round on an 8086, so that record is refused.
        based_case{"strict_linear_record_goes_on_past_its_ffff",
                   {.strict = true, .based = true, .window = 0x07FF8000, .extended = 0x07FF0000},
                   data_line(16, 0xFFF8),
                   hex_dump(sim_record_bytes(16, 0x7FF8)),
                   ""},
        based_case{
            "strict_refuses_segment_record_past_its_ffff",
            {.strict = true, .based = true, .window = 0x18000, .extended = 0x1000 << 4, .segment = true},
            data_line(16, 0xFFF8),
            "",
            "data record at address 0xFFF8 with byte count 0x10 (16 bytes) runs past offset 0xFFFF of "
            "its extended segment, which an 8086 wraps round to 0x0000"},
        // A segment record past its offset FFFF is refused under --base and --window too, even
        // where all its bytes would lie in the window: an 8086 wraps its last bytes round to the
        // segment's start, so placing them straight on is wrong and either place a guess.
        based_case{"base_refuses_segment_record_past_its_ffff",
                   {.based = true, .window = 0x20000, .extended = 0x1800 << 4, .segment = true},
                   data_line(16, 0xFFF8),
                   "",
                   "data record at address 0xFFF8 with byte count 0x10 (16 bytes) runs past offset 0xFFFF of "
                   "its extended segment, which an 8086 wraps round to 0x0000"},
        based_case{"base_refuses_segment_record_past_its_ffff_wholly_inside",
                   {.based = true, .window = 0x18000, .extended = 0x1000 << 4, .segment = true},
                   data_line(32, 0xFFF0),
                   "",
                   "data record at address 0xFFF0 with byte count 0x20 (32 bytes) runs past offset 0xFFFF of "
                   "its extended segment, which an 8086 wraps round to 0x0000"},
        based_case{"base_takes_segment_record_up_to_its_ffff",
                   {.based = true, .window = 0x18000, .extended = 0x1000 << 4, .segment = true},
                   data_line(16, 0xFFF0),
                   hex_dump(sim_record_bytes(16, 0x7FF0)),
                   ""},
        based_case{"window_refuses_segment_record_past_its_ffff",
                   {.based = true, .window = 0x10000, .extended = 0x1000 << 4, .segment = true, .clip = true},
                   data_line(32, 0xFFF0),
                   "",
                   "data record at address 0xFFF0 with byte count 0x20 (32 bytes) runs past offset 0xFFFF of "
                   "its extended segment, which an 8086 wraps round to 0x0000"},
        based_case{"window_refuses_segment_record_that_would_wrap_into_it",
                   {.based = true, .window = 0x10000, .extended = 0x1F00 << 4, .segment = true, .clip = true},
                   data_line(32, 0xFFF0),
                   "",
                   "data record at address 0xFFF0 with byte count 0x20 (32 bytes) runs past offset 0xFFFF of "
                   "its extended segment, which an 8086 wraps round to 0x0000"},
        based_case{"window_refuses_segment_record_past_its_ffff_wholly_inside",
                   {.based = true, .window = 0x18000, .extended = 0x1000 << 4, .segment = true, .clip = true},
                   data_line(32, 0xFFF0),
                   "",
                   "data record at address 0xFFF0 with byte count 0x20 (32 bytes) runs past offset 0xFFFF of "
                   "its extended segment, which an 8086 wraps round to 0x0000"},
        based_case{"window_drops_segment_record_outside_it",
                   {.based = true, .window = 0x10000, .extended = 0x2000 << 4, .segment = true, .clip = true},
                   data_line(32, 0xFF00),
                   "",
                   ""},
        based_case{"strict_inside_window",
                   {.strict = true, .based = true, .window = 0x08000000, .extended = 0x08000000},
                   data_line(16, 0x0100),
                   hex_dump(sim_record_bytes(16, 0x0100)),
                   ""}),
    testing::case_name<based_case>);

// The value an extended address record carries, and the base it sets.
TEST(convert_line, based_reads_extended_address_values) {
    std::array<std::uint8_t, max_line_output> out{};
    // The result hands back the type and the raw 16-bit value, and extended_base turns the two
    // into an address. Type 04 gives the upper half of a 32-bit address: 0x0800 << 16 =
    // 0x08000000.
    const line_result linear = convert_line(":020000040800F2", out, linked_at_0800);
    EXPECT_EQ(linear.typ, 0x04);
    EXPECT_EQ(extended_base(linear.typ, linear.base), 0x08000000u);
    // Type 02 counts in paragraphs of 16 bytes: 0x1000 << 4 = 0x10000. The rules passed in still
    // hold the linear base, which must not leak into the value read from this line.
    const line_result segment = convert_line(":020000021000EC", out, linked_at_0800);
    EXPECT_EQ(extended_base(segment.typ, segment.base), 0x10000u);
    // The largest value of each type, where a shift done in 16 bits would lose the upper digits.
    EXPECT_EQ(extended_base(0x02, 0xFFFF), 0xFFFF0u);
    EXPECT_EQ(extended_base(0x04, 0xFFFF), 0xFFFF0000u);
}

// The after_end flag tells the converter that the end-of-file record has been read. The second
// line is a right end-of-file record that the strict rules take elsewhere, so its place in the
// file is the sole reason to refuse it.
TEST(convert_line, strict_after_end_of_file_takes_only_blank_lines) {
    std::array<std::uint8_t, max_line_output> out{};
    EXPECT_EQ(describe(convert_line(" ", out, {.strict = true, .after_end = true})), "");
    EXPECT_EQ(describe(convert_line(":00000001FF", out, {.strict = true, .after_end = true})),
              "record after the end-of-file record; only blank lines may follow it");
}

TEST(convert_line, leaves_bytes_past_its_records_alone) {
    std::array<std::uint8_t, max_line_output> out;
    // The filler differs from every byte of the expected record, 00 04 42 00 00 41 FF FF FF, so a
    // stray write of 00 or FF past the end would show. An array filled with zeros would hide a
    // stray 00.
    out.fill(0xEE);
    const line_result result = convert_line(":0100000041", out);
    // One data byte and the 8 bytes around it make 9, so out[9] is the first byte past the record.
    // The check stops the test on another size, as the next line would then look at the wrong
    // place.
    ASSERT_EQ(result.sim_size, 9);
    EXPECT_EQ(out[9], 0xEE);
}

// Whether a file's start read so far leaves open whether it is Intel HEX text.
TEST(intel_hex_start_open, where_more_text_could_tell) {
    struct start_case {
        const char* name;
        std::string text;
        // True while the text read so far could still turn out either way; false once it is
        // settled, whether the text is Intel HEX or not.
        bool open;
    };
    // White space and a byte order mark settle nothing, and neither does a mark with fewer than
    // eight digits after it, the length of count, address and type together: seven digits leave
    // the question open, the eighth closes it. Any other character closes it at once, be it x
    // after 03, a letter at the start of a line, or the NUL that begins a SIM file. That last text
    // is given with its length, 2, because its first character would otherwise end it.
    const start_case cases[] = {
        {"empty", "", true},
        {"blank_lines", "\n \r\n\t\v\f", true},
        {"byte_order_mark", "\xEF\xBB\xBF\n", true},
        {"record_mark_alone", "\n:", true},
        {"seven_digits", ":0300000", true},
        {"eight_digits", ":03000000", false},
        {"a_line", example_line, false},
        {"not_a_digit", ":03x", false},
        {"other_text", "\nx", false},
        {"sim_file", std::string("\0\x03", 2), false},
    };
    for (const start_case& c : cases) {
        // Adds the row's name to a failure message, which would otherwise show just two truth
        // values. The loop goes on after a failure, so one run reports all the rows that differ.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(intel_hex_start_open(c.text), c.open);
    }
}

}  // namespace
}  // namespace ihex2sim
