#include "records/input_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ihex2sim {
namespace {

using namespace std::string_literals;

struct kind_case {
    std::string start;
    input_kind hex;  // what ihex2sim makes of it
    input_kind sim;  // what sim2ihex makes of it
};

// Each foreign start is named; every start an Intel HEX line (any mark, any text after the
// checksum) or a SIM file can begin with is left to the conversion.
TEST(input_kind, names_foreign_files_and_leaves_the_others) {
    const kind_case cases[] = {
        {"S00F000068656C6C6F202020202000003C\nS11F00007C0802A6\n", input_kind::motorola, input_kind::text},
        {"\r\n\nS1130000285F245F2212226A000424290008237C2A\r\n", input_kind::motorola, input_kind::text},
        {"S5030003F9\n", input_kind::motorola, input_kind::text},
        {"S9030000FC\n", input_kind::motorola, input_kind::text},
        {"\xEF\xBB\xBFS9030000FC\n", input_kind::motorola, input_kind::text},
        {"\x7F"
         "ELF\x02\x01\x01\0\0\0"s,
         input_kind::elf, input_kind::elf},
        {"\0\x06\x42\0\0\x02\0\x3B\xFF\xFF\xFF\0\0"s, input_kind::sim, input_kind::as_expected},
        {"\0\0"s, input_kind::sim, input_kind::as_expected},
        {":\0"
         "0\0"
         "3\0"
         "0\0"s,
         input_kind::utf16, input_kind::as_expected},
        {"\0:\0"
         "0\0"
         "3\0"
         "0"s,
         input_kind::utf16, input_kind::as_expected},
        {"\xFF\xFE:\0"
         "0\0"s,
         input_kind::utf16, input_kind::as_expected},
        {":\0\0\0"
         "0\0\0\0"s,
         input_kind::utf32, input_kind::as_expected},
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, input_kind::binary, input_kind::as_expected},
        {"S00600004844521B\n\x1A:0300000002003BC0\n", input_kind::motorola,
         input_kind::text},  // after the end
        {"S00600004844521B\nS1060000020036C1\n:", input_kind::as_expected, input_kind::text},  // a mark line
        // Left to the conversion:
        {":0300000002003BC0\n", input_kind::as_expected, input_kind::intel_hex},
        // An S-record header, then Intel HEX records, which the default mode converts:
        {"S00600004844521B\n:0300000002003BC0\n:00000001FF\n", input_kind::as_expected, input_kind::text},
        {"S00600004844521B\r\n\r\n:0300000002003BC0\r\n", input_kind::as_expected, input_kind::text},
        {"S00600004844521B\n :0300000002003BC0\n", input_kind::motorola,
         input_kind::text},  // not at the start
        {"S00600004844521B\r:0300000002003BC0\r", input_kind::as_expected, input_kind::text},
        {"S0300000002003BC0\n", input_kind::as_expected, input_kind::text},  // 'S' as the mark: 17 characters
        {":0300000002003BC0\0\0\n"s, input_kind::as_expected, input_kind::intel_hex},
        {"\0"
         "0300000002003BC0\n"s,
         input_kind::as_expected, input_kind::as_expected},
        {"\x1A\x7F"
         "ELF"s,
         input_kind::as_expected, input_kind::as_expected},
        {"hello\n", input_kind::as_expected, input_kind::text},
        {"", input_kind::as_expected, input_kind::as_expected},
    };
    for (const kind_case& c : cases) {
        EXPECT_EQ(classify_hex_input(c.start), c.hex) << testing::PrintToString(c.start);
        EXPECT_EQ(classify_sim_input(c.start), c.sim) << testing::PrintToString(c.start);
    }
}

// The start decides once its first line that is not blank has ended (so that a pipe that gives
// that line and waits is read no further), a start with 00 once its first SIM record is whole,
// and any start at 2 KiB.
TEST(input_kind, the_start_is_complete_after_its_first_line) {
    struct complete_case {
        std::string start;
        bool complete;
    };
    const complete_case cases[] = {
        {"", false},
        {"\n\r\n  \n", false},
        {":0300000002003BC0", false},
        {":0300000002003BC0\n", true},
        {"\n\n:0300000002003BC0\x1a", true},
        {"S9030000FC\r\n", true},
        {"\0\x06\x42\0\0\x0A\0\x3B\xFF\xFF"s, false},  // a line feed in the record's data
        {"\0\x06\x42\0\0\x0A\0\x3B\xFF\xFF\xFF"s, true},
        {std::string(2048, 'x'), true},
    };
    for (const complete_case& c : cases)
        EXPECT_EQ(input_start_complete(c.start), c.complete) << testing::PrintToString(c.start);
}

}  // namespace
}  // namespace ihex2sim
