// Input made to break the converter, end to end: each file either converts to exactly the
// SIM it should, or fails with exit 1, one line naming the file and line, and no SIM file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/case_table.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/sim_reader.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

// One record line with no line ending, so each case adds the ending it is about. The cases that
// pad it to 1024 or 1025 characters subtract its size, so it must stay shorter than that or the
// unsigned subtraction wraps.
const std::string& record_line = example_line;
// What record_line converts to, as hex dump text without the end marker; cases append further
// records to it as text.
const std::string& record_sim = example_record;

// The exact reserve keeps the 50,000,000-byte case from reallocating as it grows. Zero times gives
// an empty string, which cases with only a head rely on.
std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Builds one line for each type from 00 to FF, all with the data byte 55 and the checksum AA. Type
// 00 gives 01+00+00+00+55+AA = 0x100, a correct sum; most other types do not add up, yet the case
// expects success and only the type 00 record in the SIM file.
std::string every_record_type() {
    std::string text;
    char line[32];
    for (unsigned type = 0; type < 256; ++type) {
        // The last address digit is type % 10, so type 42 gives ":0100022A55AA". A line is 14
        // characters with its newline, well within the buffer.
        std::snprintf(line, sizeof line, ":01000%u%02X55AA\n", type % 10, type);
        text += line;
    }
    return text;
}

std::string random_garbage() {
    // The seed is fixed and the standard defines this generator's sequence, so every run gets the
    // same bytes.
    std::mt19937 random(7);
    std::string bytes(4096, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    bytes[1] = 'Z';  // so that the first line fails at its second column, whatever the seed
    return bytes;
}

// The input is head, then `piece` `times` times, then tail: made by the test that runs the
// case, so that the large ones cost nothing to the other tests and to test discovery.
struct hostile_input_text {
    std::string head;
    std::string piece;
    // Zero by default, so a case that gives only a head is just that head.
    std::size_t times = 0;
    std::string tail;
};

std::string made(const hostile_input_text& text) {
    return text.head + repeated(text.piece, text.times) + text.tail;
}

// An aggregate: the cases fill it by position, the base's part first, so reordering the fields
// changes what their values mean.
struct hostile_case : named_case {
    hostile_input_text input;
    std::string sim;    // expected SIM dump without the end marker; for failures unused
    // The text follows the colon directly: "1: line is longer" gives "hostile.hex:1: line is
    // longer", while a message about the whole file starts with a space instead of a line number.
    std::string error;  // expected stderr line after "ihex2sim: hostile.hex:", empty for success
};

class hostile_input : public ::testing::TestWithParam<hostile_case> {};

TEST_P(hostile_input, converts_exactly_or_fails_cleanly) {
    const hostile_case& c = GetParam();
    const std::string input = made(c.input);
    temp_dir dir;
    const fs::path hex = dir / "hostile.hex";
    write_file(hex, input);
    // Taken after the write and before the run, so that a rewrite of the input can show even if
    // its bytes stay the same.
    const fs::file_time_type written = fs::last_write_time(hex);
    // Running inside the folder with a relative name keeps paths out of the messages and puts the
    // SIM file beside the input.
    const tool_run run = run_tool({"hostile.hex"}, {.cwd = dir.path()});
    EXPECT_EQ(run.out, "");
    if (c.error.empty()) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const std::string sim = read_file(dir / "hostile.sim");
        // An empty sim on success means the end marker alone, as when Ctrl-Z comes first.
        EXPECT_EQ(hex_dump(sim), c.sim.empty() ? "00 00" : c.sim + " 00 00");
        EXPECT_EQ(read_sim(sim).error, "");
    } else {
        EXPECT_EQ(run.status, 1);
        // Comparing all of stderr also rejects a second line.
        EXPECT_EQ(run.err, "ihex2sim: hostile.hex:" + c.error + "\n");
        EXPECT_FALSE(fs::exists(dir / "hostile.sim"));
    }
    // Counts everything in the folder: input and SIM file on success, the input alone on failure.
    // A leftover temporary file would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              c.error.empty() ? 2 : 1);
    EXPECT_EQ(fs::last_write_time(hex), written);
    EXPECT_EQ(read_file(hex), input);
}

// Limits are tested from both sides: padding to 1024 characters before the newline converts, 1025
// fails. In count_ff_with_short_data, FF asks for 255 bytes or 510 digits, and 100 pairs supply
// 200.
INSTANTIATE_TEST_SUITE_P(
    files, hostile_input,
    ::testing::Values(
        hostile_case{
            "elf_file",
            {"\x7f"
             "ELF\x02\x01\x01"},
            "",
            " is an ELF file, not Intel HEX; make Intel HEX from it with objcopy -O ihex hostile.hex "
            "hostile-intel.hex"},
        hostile_case{
            "random_binary",
            {random_garbage()},
            "",
            " is binary data, not Intel HEX text; for a raw memory image make Intel HEX with objcopy -I "
            "binary -O ihex hostile.hex hostile-intel.hex"},
        hostile_case{"web_page",
                     {"<!DOCTYPE html>\n<html><body>:0300000002003BC0</body></html>\n"},
                     "",
                     "1: found '!' at column 2, expected a hexadecimal digit of the byte count"},
        hostile_case{"utf8_byte_order_mark",
                     {"\xEF\xBB\xBF" + record_line + "\n"},
                     "",
                     "1: line starts with a UTF-8 byte order mark (EF BB BF); save the file without it"},
        hostile_case{"fifty_megabytes_without_newline",
                     {.piece = "A", .times = 50'000'000},
                     "",
                     "1: line is longer than 1024 characters"},
        hostile_case{"million_blank_lines",
                     {.piece = "\n", .times = 1'000'000, .tail = record_line + "\n"},
                     record_sim,
                     ""},
        hostile_case{"million_crlf_blank_lines",
                     {.piece = "\r\n", .times = 1'000'000, .tail = record_line},
                     record_sim,
                     ""},
        hostile_case{
            "nul_bytes",
            {std::string(16, '\0')},
            "",
            " is binary data, not Intel HEX text; for a raw memory image make Intel HEX with objcopy -I "
            "binary -O ihex hostile.hex hostile-intel.hex"},
        hostile_case{"nul_after_good_lines",
                     {record_line + "\n" + record_line + "\n" + std::string(3, '\0')},
                     "",
                     "3: found '\\x00' at column 2, expected a hexadecimal digit of the byte count"},
        hostile_case{"line_of_1024_characters",
                     {record_line + std::string(1024 - record_line.size(), ' ') + "\n"},
                     record_sim,
                     ""},
        hostile_case{"line_of_1025_characters",
                     {record_line + std::string(1025 - record_line.size(), ' ') + "\n"},
                     "",
                     "1: line is longer than 1024 characters"},
        hostile_case{"lone_crs_end_lines",
                     {record_line + "\r:0100100055AA\r:00000001FF\r"},
                     record_sim + " 00 04 42 00 10 55 FF FF FF",
                     ""},
        hostile_case{"ctrl_z_first", {"\x1a" + record_line + "\n"}, "", ""},
        hostile_case{"ctrl_z_hides_bad_tail", {record_line + "\n\x1a<html>\n"}, record_sim, ""},
        hostile_case{"count_ff_with_short_data",
                     {":FF000000" + repeated("00", 100) + "\n"},
                     "",
                     "1: line too short: byte count 0xFF (255 bytes) needs 510 data digits, found 200"},
        hostile_case{"every_record_type", {every_record_type()}, "00 04 42 00 00 55 FF FF FF", ""}),
    case_name<hostile_case>);

}  // namespace
}  // namespace ihex2sim::testing
