#include "records/hex_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/tool_run.hpp"

namespace ihex2sim {
namespace {

using testing::from_hex_dump;
using testing::hex_dump;

struct converted {
    std::string sim;    // the SIM bytes, as a dump
    std::string fault;  // describe() of the fault, empty when none
};

converted convert(const std::string& line) {
    std::array<std::uint8_t, max_line_output> out{};
    const line_result result = convert_line(line, out);
    std::string bytes(reinterpret_cast<const char*>(out.data()), result.sim_size);
    return {hex_dump(bytes), describe(result)};
}

// A data line of `count` bytes 00, 01, 02, ... at address.
std::string data_line(unsigned count, unsigned address) {
    char header[16];
    std::snprintf(header, sizeof header, ":%02X%04X00", count, address);
    std::string line = header;
    for (unsigned i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", i & 0xFF);
        line += pair;
    }
    return line + "00";  // checksum, not examined
}

// The SIM record for `count` bytes first, first + 1, ... at address.
std::string sim_record(unsigned count, unsigned address, unsigned first) {
    std::string bytes = {0x00, static_cast<char>(count + 3), 'B', static_cast<char>(address >> 8),
                         static_cast<char>(address)};
    for (unsigned i = 0; i < count; ++i) bytes += static_cast<char>(first + i);
    return bytes + "\xFF\xFF\xFF";
}

struct line_case {
    const char* name;
    std::string line;
    std::string sim;
    std::string fault;
};

// Test names carry the case; gtest need not dump its bytes.
void PrintTo(const line_case& c, std::ostream* os) { *os << c.name; }

class convert_line_table : public ::testing::TestWithParam<line_case> {};

TEST_P(convert_line_table, gives_records_or_fault) {
    const line_case& c = GetParam();
    const converted got = convert(c.line);
    EXPECT_EQ(got.sim, c.sim);
    EXPECT_EQ(got.fault, c.fault);
}

const std::string three_bytes = "00 06 42 00 00 02 00 3B FF FF FF";

INSTANTIATE_TEST_SUITE_P(
    records, convert_line_table,
    ::testing::Values(
        line_case{"data_record", ":0300000002003BC0", three_bytes, ""},
        line_case{"wrong_checksum_converts", ":0300000002003B00", three_bytes, ""},
        line_case{"missing_checksum_converts", ":0300000002003B", three_bytes, ""},
        line_case{"trailing_text_not_examined", ":0300000002003BC0 ; boot <x>", three_bytes, ""},
        line_case{"mark_not_examined", "X0300000002003BC0", three_bytes, ""},
        line_case{"lower_case_digits", ":0312ab00aabbcc00", "00 06 42 12 AB AA BB CC FF FF FF", ""},
        line_case{"address_high_byte_first", ":0112AB0055FF", "00 04 42 12 AB 55 FF FF FF", ""},
        line_case{"no_data_bytes", ":00ABCD0000", "00 03 42 AB CD FF FF FF", ""},
        line_case{"end_of_file_record", ":00000001FF", "", ""},
        line_case{"extended_linear_address", ":020000040001F9", "", ""},
        line_case{"extended_segment_address", ":020000021200EA", "", ""},
        line_case{"start_linear_address", ":0400000500000000F7", "", ""},
        line_case{"unknown_type", ":00000099", "", ""},
        line_case{"other_type_data_not_examined", ":02000004zz", "", ""}, line_case{"empty_line", "", "", ""},
        line_case{"blank_line", " \t\v\f ", "", ""},
        line_case{"sixteen_bytes", data_line(16, 0x0100), hex_dump(sim_record(16, 0x0100, 0)), ""},
        line_case{"thirty_two_bytes", data_line(32, 0), hex_dump(sim_record(32, 0, 0)), ""},
        line_case{"seventy_two_bytes_one_record", data_line(72, 0x2000), hex_dump(sim_record(72, 0x2000, 0)),
                  ""},
        line_case{"seventy_three_bytes_split_with_wrapped_address", data_line(73, 0xFFF0),
                  hex_dump(sim_record(72, 0xFFF0, 0) + sim_record(1, 0x0038, 72)), ""},
        line_case{"hundred_bytes_split", data_line(100, 0x1000),
                  hex_dump(sim_record(72, 0x1000, 0) + sim_record(28, 0x1048, 72)), ""},
        line_case{"largest_count_split_in_four", data_line(255, 0),
                  hex_dump(sim_record(72, 0, 0) + sim_record(72, 72, 72) + sim_record(72, 144, 144) +
                           sim_record(39, 216, 216)),
                  ""},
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
        line_case{"short_data", ":0300000002", "",
                  "line too short: byte count 03 needs 6 data digits, found 2"},
        line_case{"odd_data_digits", ":030000000200A", "",
                  "line too short: byte count 03 needs 6 data digits, found 5"},
        line_case{"count_ff_with_short_data", ":FF00000000", "",
                  "line too short: byte count FF needs 510 data digits, found 2"}),
    [](const ::testing::TestParamInfo<line_case>& info) { return std::string(info.param.name); });

TEST(convert_line, leaves_bytes_past_its_records_alone) {
    std::array<std::uint8_t, max_line_output> out;
    out.fill(0xEE);
    const line_result result = convert_line(":0100000041", out);
    ASSERT_EQ(result.sim_size, 9);
    EXPECT_EQ(out[9], 0xEE);
}

}  // namespace
}  // namespace ihex2sim
