// The options of images, end to end: --window, --max-record, --sort, --verify and the CRC of
// the -v line, on the built binary and real files; and --window against the windows srec_cat
// crops from a banked sdcc program and a 200 KiB objcopy image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/case_table.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/sim_reader.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

const std::string end_marker = std::string(2, '\0');
const std::string eof_line = ":00000001FF\n";

std::string linear(unsigned high) {
    return hex_record(0x04, 0, std::string{static_cast<char>(high >> 8), static_cast<char>(high)}) + "\n";
}

std::string line(unsigned count, unsigned address, unsigned first = 0) {
    return data_line(count, address, first) + "\n";
}

// The SIM record of these bytes at address.
std::string sim_record_of(unsigned address, const std::string& data) {
    return std::string{0x00, static_cast<char>(data.size() + 3), 'B', static_cast<char>(address >> 8),
                       static_cast<char>(address)} +
           data + "\xFF\xFF\xFF";
}

std::string counting_from(unsigned first, unsigned count) {
    std::string bytes;
    for (unsigned i = 0; i < count; ++i) bytes += static_cast<char>(first + i);
    return bytes;
}

struct image_case : named_case {
    std::vector<std::string> options;
    std::string hex;
    std::string sim;  // the SIM bytes; empty: the run fails
    std::string err;  // the one line on stderr (with -v, the summary), after "ihex2sim: "
};

class image_options_table : public ::testing::TestWithParam<image_case> {};

// Each case converts in.hex with its options, and the bytes and the line are the case's; a
// failure leaves no SIM file.
TEST_P(image_options_table, convert_to_these_bytes) {
    const image_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "in.hex", c.hex);
    std::vector<std::string> args = c.options;
    args.push_back("in.hex");
    const tool_run run = run_tool(args, {.cwd = dir.path()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err.empty() ? "" : "ihex2sim: " + c.err + "\n");
    if (c.sim.empty()) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(names_in(dir.path()), (names{"in.hex"}));
        return;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(hex_dump(read_file(dir / "in.sim")), hex_dump(c.sim));
}

// 100 bytes at 0x0801FFC0 run 64 bytes into the window 0x08020000 and keep 36 beyond its end
// when the window is 0x08010000.
const std::string straddling = linear(0x0801) + line(100, 0xFFC0) + linear(0x0802) + line(8, 0x0000, 7) +
                               linear(0x0803) + line(16, 0x0000) + eof_line;

// After segment 0x1000, 32 bytes at offset 0xFFF0: an 8086 puts the last 16 at 0x10000.
const std::string segment_past_ffff =
    hex_record(0x02, 0, std::string{0x10, 0x00}) + "\n" + line(32, 0xFFF0) + eof_line;

INSTANTIATE_TEST_SUITE_P(
    images, image_options_table,
    ::testing::Values(
        image_case{"window_keeps_its_part_of_each_record",
                   {"--window", "0x08020000"},
                   straddling,
                   sim_record_bytes(36, 0x0000, 64) + sim_record_bytes(8, 0x0000, 7) + end_marker,
                   ""},
        image_case{
            "window_says_what_it_dropped",
            {"-v", "--window", "0x08010000"},
            straddling,
            sim_record_bytes(64, 0xFFC0, 0) + end_marker,
            "in.sim: 1 SIM record (0 data records split), 64 data bytes at 0xFFC0-0xFFFF, 4 records of "
            "other types skipped, 60 data bytes outside the window dropped: 44 at "
            "0x08020000-0x08020023, 16 at 0x08030000-0x0803000F; CRC-32 0x100ECE8C of the image "
            "0xFFC0-0xFFFF (gaps as 0xFF); SIM address 0x0000 is 0x08010000"},
        image_case{"base_refuses_what_window_drops",
                   {"--base", "0x08010000"},
                   straddling,
                   "",
                   "in.hex:2: data at 0x08020000 lies outside --base 0x08010000..0x0801FFFF"},
        image_case{"window_of_segments",
                   {"--window", "0x10000"},
                   hex_record(0x02, 0, std::string{0x10, 0x00}) + "\n" + line(4, 0x0010) +
                       hex_record(0x02, 0, std::string{0x00, 0x00}) + "\n" + line(4, 0x0010) + eof_line,
                   sim_record_bytes(4, 0x0010) + end_marker,
                   ""},
        image_case{"window_empty_records_inside_kept_outside_dropped",
                   {"--window", "0x08000000"},
                   linear(0x0800) + line(0, 0x1234) + linear(0x0801) + line(0, 0x1234) + eof_line,
                   sim_record_bytes(0, 0x1234) + end_marker,
                   ""},
        image_case{"window_under_strict_checks_the_rest",
                   {"--strict", "--window", "0x08000000"},
                   linear(0x0801) + ":0100000000FE\n" + eof_line,
                   "",
                   "in.hex:2: wrong checksum: found 0xFE, the record needs 0xFF"},
        image_case{"window_still_reads_the_dropped_digits",
                   {"--window", "0x08000000"},
                   linear(0x0801) + ":02000000G0003E\n" + eof_line,
                   "",
                   "in.hex:2: found 'G' at column 10, expected a hexadecimal digit of the data"},
        // After an extended segment address, a record past offset 0xFFFF is placed wrongly by
        // any window that does not hold it whole: refused, not cut.
        image_case{"window_refuses_a_segment_record_past_its_ffff",
                   {"-v", "--window", "0x10000"},
                   segment_past_ffff,
                   "",
                   "in.hex:2: data record at address 0xFFF0 with byte count 0x20 (32 bytes) runs past offset "
                   "0xFFFF of its extended segment, which an 8086 wraps round to 0x0000"},
        image_case{"window_above_a_segment_record_past_its_ffff_refuses_it",
                   {"--window", "0x20000"},
                   segment_past_ffff,
                   "",
                   "in.hex:2: data record at address 0xFFF0 with byte count 0x20 (32 bytes) runs past offset "
                   "0xFFFF of its extended segment, which an 8086 wraps round to 0x0000"},
        // A window that keeps no data byte of the image fails, naming where the data lies.
        image_case{"window_without_data_fails",
                   {"--window", "0x10000"},
                   ":0300000002003BC0\n" + eof_line,
                   "",
                   "in.hex: no data in --window 0x00010000..0x0001FFFF; the data lies at "
                   "0x00000000-0x00000002 (try --window 0x00000000, or --split)"},
        image_case{"window_without_data_names_the_first_windows",
                   {"-v", "--window", "0x08010000"},
                   linear(0x0802) + line(4, 0x0010) + linear(0x0800) + line(2, 0xFFFE) + linear(0x0803) +
                       line(1, 0) + linear(0x0805) + line(1, 0) + linear(0x0809) + line(1, 0) + eof_line,
                   "",
                   "in.hex: no data in --window 0x08010000..0x0801FFFF; the data lies at "
                   "0x0800FFFE-0x0800FFFF, 0x08020010-0x08020013, 0x08030000-0x08030000, "
                   "0x08050000-0x08050000 and in other windows (try --window 0x08000000, or --split)"},
        // An empty record the window keeps is no data byte.
        image_case{"window_without_data_names_two_windows",
                   {"--window", "0x08010000"},
                   linear(0x0802) + line(4, 0x0010) + linear(0x0801) + line(0, 0x1234) + linear(0x0800) +
                       line(2, 0xFFFE) + eof_line,
                   "",
                   "in.hex: no data in --window 0x08010000..0x0801FFFF; the data lies at "
                   "0x0800FFFE-0x0800FFFF and 0x08020010-0x08020013 (try --window 0x08000000, or --split)"},
        image_case{
            "window_of_a_file_without_data_is_empty", {"--window", "0x10000"}, eof_line, end_marker, ""},
        image_case{"max_record_1_splits_every_byte",
                   {"-v", "--max-record", "1"},
                   line(3, 0x0100, 9) + eof_line,
                   sim_record_bytes(1, 0x0100, 9) + sim_record_bytes(1, 0x0101, 10) +
                       sim_record_bytes(1, 0x0102, 11) + end_marker,
                   "in.sim: 3 SIM records (1 data record split), 3 data bytes at 0x0100-0x0102, 1 record of "
                   "another type skipped; CRC-32 0x9DADD39F of the image 0x0100-0x0102 (gaps as 0xFF)"},
        image_case{"max_record_100_of_255_bytes",
                   {"--max-record=100"},
                   line(255, 0x1000) + eof_line,
                   sim_record_bytes(100, 0x1000, 0) + sim_record_bytes(100, 0x1064, 100) +
                       sim_record_bytes(55, 0x10C8, 200) + end_marker,
                   ""},
        image_case{"max_record_252_keeps_a_whole_record",
                   {"--max-record", "252"},
                   line(252, 0x1000) + line(255, 0x2000) + eof_line,
                   sim_record_bytes(252, 0x1000) + sim_record_bytes(252, 0x2000) +
                       sim_record_bytes(3, 0x20FC, 252) + end_marker,
                   ""},
        image_case{"max_record_splits_what_a_window_kept",
                   {"--max-record", "40", "--window", "0x08020000"},
                   straddling,
                   sim_record_bytes(36, 0x0000, 64) + sim_record_bytes(8, 0x0000, 7) + end_marker,
                   ""},
        // Out of order, overlapping (the later record wins), touching, and a record that wraps
        // past 0xFFFF: ascending runs, cut at 72 unless --max-record says otherwise.
        image_case{
            "sort_merges_ascending_later_bytes_win",
            {"--sort"},
            line(16, 0x2010, 16) + line(16, 0x2000, 0) + line(4, 0x2008, 0xA0) + line(4, 0xFFFE, 0x50) +
                line(100, 0x3000) + eof_line,
            sim_record_bytes(2, 0x0000, 0x52) +
                sim_record_of(0x2000, counting_from(0, 8) + counting_from(0xA0, 4) + counting_from(12, 20)) +
                sim_record_bytes(72, 0x3000, 0) + sim_record_bytes(28, 0x3048, 72) +
                sim_record_bytes(2, 0xFFFE, 0x50) + end_marker,
            ""},
        image_case{"sort_with_max_record",
                   {"--sort", "--max-record", "150", "-v"},
                   line(100, 0x3064, 100) + line(100, 0x3000, 0) + eof_line,
                   sim_record_bytes(150, 0x3000, 0) + sim_record_bytes(50, 0x3096, 150) + end_marker,
                   "in.sim: 4 SIM records (2 data records split), 200 data bytes at 0x3000-0x30C7, 1 record "
                   "of another type skipped; written sorted in 2 SIM records; CRC-32 0xED086180 of the "
                   "image 0x3000-0x30C7 (gaps as 0xFF)"},
        image_case{"sort_of_nothing_is_the_end_marker",
                   {"--sort", "-v"},
                   eof_line,
                   end_marker,
                   "in.sim: 0 SIM records (0 data records split), 0 data bytes, 1 record of another type "
                   "skipped; written sorted in 0 SIM records; no image bytes, so no CRC-32"}),
    case_name<image_case>);

struct verify_case : named_case {
    std::string sim;  // the SIM file checked against the HEX file below
    std::vector<std::string> options;
    std::string err;  // empty: they agree; else the one line, after "ihex2sim: s.sim: "
};

class verify_table : public ::testing::TestWithParam<verify_case> {};

// 0x2000 holds 16 bytes 0x30.., 0x8000 256 bytes 0x00.., the HEX file's image.
const std::string verified_hex =
    line(16, 0x2000, 0x30) + line(128, 0x8000) + line(128, 0x8080, 128) + eof_line;

// Exit 0 and silence when the SIM file loads the HEX file's image, however its records are cut
// and ordered; else exit 1 naming the first difference. Nothing is written either way.
TEST_P(verify_table, compares_the_images) {
    const verify_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "v.hex", verified_hex);
    write_file(dir / "s.sim", c.sim);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--verify", "v.hex", "s.sim"});
    const tool_run run = run_tool(args, {.cwd = dir.path()});
    if (c.err.empty())
        expect_silent_success(run);
    else
        expect_failure(run, "ihex2sim: s.sim: " + c.err);
    EXPECT_EQ(names_in(dir.path()), (names{"s.sim", "v.hex"}));
}

const std::string same_records =
    sim_record_bytes(16, 0x2000, 0x30) + sim_record_bytes(128, 0x8000) + sim_record_bytes(128, 0x8080, 128);

std::string with_byte(std::string sim, std::size_t offset, char value) {
    sim[offset] = value;
    return sim;
}

INSTANTIATE_TEST_SUITE_P(
    images, verify_table,
    ::testing::Values(
        verify_case{"its_own_conversion", same_records + end_marker, {}, ""},
        verify_case{"sorted_and_cut_otherwise",
                    sim_record_bytes(200, 0x8000) + sim_record_bytes(56, 0x80C8, 200) +
                        sim_record_bytes(16, 0x2000, 0x30) + end_marker,
                    {},
                    ""},
        verify_case{"written_twice_the_last_counts",
                    sim_record_bytes(16, 0x2000, 0x99) + same_records + end_marker,
                    {},
                    ""},
        verify_case{"one_byte_changed",
                    with_byte(same_records + end_marker, 5 + 1, 0x3C),
                    {},
                    "0x2001: the SIM file writes 0x3C, the HEX file 0x31"},
        verify_case{"one_record_dropped",
                    sim_record_bytes(16, 0x2000, 0x30) + sim_record_bytes(128, 0x8080, 128) + end_marker,
                    {},
                    "0x8000-0x807F: only in the HEX file"},
        verify_case{"one_record_moved",
                    sim_record_bytes(16, 0x2100, 0x30) + sim_record_bytes(128, 0x8000) +
                        sim_record_bytes(128, 0x8080, 128) + end_marker,
                    {},
                    "0x2000-0x200F: only in the HEX file"},
        verify_case{"a_byte_more",
                    same_records + sim_record_bytes(1, 0x8100, 7) + end_marker,
                    {},
                    "0x8100: only in the SIM file"},
        verify_case{"under_a_window_at_its_distance",
                    sim_record_bytes(16, 0x0000, 0x30) + end_marker,
                    {"--window", "0x2000"},
                    "0x6000-0x60FF (0x00008000-0x000080FF): only in the HEX file"},
        verify_case{"a_bad_sim_file", same_records, {}, "no end marker (00 00): the file may be cut short"}),
    case_name<verify_case>);

TEST(verify, a_bad_hex_line_is_named_and_the_sim_file_left) {
    temp_dir dir;
    write_file(dir / "v.hex", ":0300000002003BC0\nhello\n");
    write_file(dir / "v.sim", previous);
    expect_failure(
        run_tool({"--verify", "v.hex"}, {.cwd = dir.path()}),
        "ihex2sim: v.hex:2: found 'l' at column 3, expected a hexadecimal digit of the byte count");
    EXPECT_EQ(read_file(dir / "v.sim"), previous);
}

TEST(verify, a_window_without_data_fails_as_its_conversion_does) {
    temp_dir dir;
    write_file(dir / "v.hex", verified_hex);
    write_file(dir / "v.sim", end_marker);
    expect_failure(run_tool({"--verify", "--window", "0x10000", "v.hex"}, {.cwd = dir.path()}),
                   "ihex2sim: v.hex: no data in --window 0x00010000..0x0001FFFF; the data lies at "
                   "0x00002000-0x000080FF (try --window 0x00000000, or --split)");
    EXPECT_EQ(read_file(dir / "v.sim"), end_marker);
}

// A file of the other kind on either side is named for what it is, as the two programs name
// it, before any record is compared.
TEST(verify, a_file_of_another_kind_is_named_for_what_it_is) {
    temp_dir dir;
    write_file(dir / "v.hex", verified_hex);
    write_file(dir / "v.sim", same_records + end_marker);
    write_file(dir / "notes.txt", "load this at 0x8000\n");
    const std::string order = "; ihex2sim --verify takes the HEX file first, then the SIM file";
    for (const auto& [hex, sim, message] : std::vector<std::array<std::string, 3>>{
             {"v.hex", "v.hex", "v.hex: is an Intel HEX file, not a SIM file" + order},
             {"v.sim", "v.hex", "v.sim: is a SIM file" + order},
             {"v.hex", "notes.txt",
              "notes.txt: is a text file, not a SIM file (a SIM file starts with the byte 00)"}}) {
        SCOPED_TRACE(hex + " " + sim);
        expect_failure(run_tool({"--verify", hex, sim}, {.cwd = dir.path()}), "ihex2sim: " + message);
    }
    EXPECT_EQ(names_in(dir.path()), (names{"notes.txt", "v.hex", "v.sim"}));
}

TEST(verify, reads_either_file_from_standard_input) {
    temp_dir dir;
    write_file(dir / "v.hex", verified_hex);
    write_file(dir / "v.sim", same_records + end_marker);
    expect_silent_success(
        run_tool({"--verify", "-", "v.sim"}, {.cwd = dir.path(), .stdin_path = dir / "v.hex"}));
    expect_silent_success(
        run_tool({"--verify", "v.hex", "-"}, {.cwd = dir.path(), .stdin_path = dir / "v.sim"}));
}

// srec_cat's crop of one 64 KiB window, as the image --window should give: bytes and which of
// them were written.
memory_image cropped_window(const temp_dir& dir, const std::string& hex, unsigned base) {
    const std::string cropped = (dir / "cropped.hex").string();
    const std::string back = std::to_string(-static_cast<long long>(base));
    const tool_run run = run_program({"srec_cat", hex, "-intel", "-crop", std::to_string(base),
                                      std::to_string(std::uint64_t{base} + 0x10000), "-offset", back, "-o",
                                      cropped, "-intel"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto records = reference_records(read_file(cropped));
    EXPECT_TRUE(records.has_value());
    return replay(records.value_or(std::vector<sim_record>{}));
}

// Each window's SIM file, made by --window, and by --split as fw-BASE.sim beside it, holds the
// image srec_cat crops of that window, and --split writes the very bytes of --window; and no
// other file is made.
void expect_windows_as_srec_cat_crops(const temp_dir& dir, const std::string& hex,
                                      const std::vector<unsigned>& bases) {
    const fs::path split_dir = dir / "split";
    fs::create_directory(split_dir);
    const tool_run split = run_tool({"--split", hex, (split_dir / "fw.sim").string()});
    ASSERT_EQ(split.status, 0) << split.err;
    names expected_files;
    for (const unsigned base : bases) {
        SCOPED_TRACE("window " + std::to_string(base));
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", base);
        const tool_run run = run_tool({"--window", address, hex, (dir / "w.sim").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        char file[32];
        std::snprintf(file, sizeof file, "fw-%08X.sim", base);
        expected_files.push_back(file);
        EXPECT_TRUE(read_file(split_dir / file) == read_file(dir / "w.sim")) << file << " is not --window's";
        const sim_read read = read_sim(read_file(dir / "w.sim"));
        ASSERT_EQ(read.error, "");
        const memory_image got = replay(read.records);
        const memory_image want = cropped_window(dir, hex, base);
        std::size_t written = 0;
        for (std::size_t at = 0; at < 0x10000; ++at) {
            ASSERT_EQ(got.written[at], want.written[at]) << "address " << at;
            if (!got.written[at]) continue;
            ++written;
            ASSERT_EQ(got.bytes[at], want.bytes[at]) << "address " << at;
        }
        EXPECT_GT(written, 0u);
    }
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(names_in(split_dir), expected_files);
}

// Banked 8051 code: sdcc places BANK1 at 0x18000 and BANK2 at 0x28000, above the common code;
// --window of each window, and --split of all.
TEST(window, banked_sdcc_program_gives_each_bank_as_srec_cat_crops_it) {
    if (!have_program("sdcc") || !have_program("srec_cat"))
        GTEST_SKIP() << "sdcc or srec_cat is not installed";
    temp_dir dir;
    write_file(dir / "main.c",
               "__sfr __at(0x90) PSBANK;\n"
               "extern int bank1_sum(int n) __banked;\n"
               "extern int bank2_product(int n) __banked;\n"
               "volatile int out;\n"
               "void main(void) { out = bank1_sum(10) + bank2_product(5); }\n");
    write_file(dir / "bank1.c",
               "static __code const char table1[] = \"bank one holds this text and a sum\";\n"
               "int bank1_sum(int n) __banked { int s = 0; while (n) s += table1[n--]; return s; }\n");
    write_file(dir / "bank2.c",
               "static __code const char table2[] = \"bank two holds another text and a product\";\n"
               "int bank2_product(int n) __banked { int p = 1; while (n) p *= table2[n--]; return p; }\n");
    const tool_options in_dir{.cwd = dir.path()};
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{"sdcc", "-mmcs51", "--model-huge", "-c", "main.c"},
          std::vector<std::string>{"sdcc", "-mmcs51", "--model-huge", "--codeseg", "BANK1", "-c", "bank1.c"},
          std::vector<std::string>{"sdcc", "-mmcs51", "--model-huge", "--codeseg", "BANK2", "-c", "bank2.c"},
          std::vector<std::string>{"sdcc", "-mmcs51", "--model-huge", "-Wl-bBANK1=0x18000",
                                   "-Wl-bBANK2=0x28000", "-Wl-r", "main.rel", "bank1.rel", "bank2.rel", "-o",
                                   "banked.ihx"}}) {
        const tool_run made = run_program(argv, in_dir);
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::string hex = (dir / "banked.ihx").string();
    ASSERT_NE(read_file(hex).find(":020000040002F8"), std::string::npos) << "no code bank at 0x28000";
    // The banks lie at 0x8000 of the windows at 0x10000 and 0x20000, where a banked 8051 maps them.
    expect_windows_as_srec_cat_crops(dir, hex, {0x00000, 0x10000, 0x20000});
}

// An ARM image of 200 KiB at 0x08000000: four windows, the last one partly filled.
TEST(window, objcopy_image_of_200_kib_gives_each_window_as_srec_cat_crops_it) {
    if (!have_program("objcopy") || !have_program("srec_cat"))
        GTEST_SKIP() << "objcopy or srec_cat is not installed";
    temp_dir dir;
    std::mt19937 random(2027);
    std::string image(200 * 1024, '\0');
    for (char& byte : image) byte = static_cast<char>(random());
    write_file(dir / "fw.bin", image);
    const std::string hex = (dir / "fw.hex").string();
    const tool_run made = run_program({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses",
                                       "0x08000000", (dir / "fw.bin").string(), hex});
    ASSERT_EQ(made.status, 0) << made.err;
    expect_windows_as_srec_cat_crops(dir, hex, {0x08000000, 0x08010000, 0x08020000, 0x08030000});
}

// Data in three windows, out of order, one record across the boundary of two.
const std::string three_windows = linear(0x0002) + line(4, 0x0010) + linear(0x0000) + line(8, 0xFFFC, 0x40) +
                                  linear(0x0001) + line(2, 0x1234, 0x80) + eof_line;

TEST(split, one_file_per_window_named_after_the_sim_file_and_listed_by_verbose) {
    temp_dir dir;
    write_file(dir / "fw.hex", three_windows);
    const tool_run run =
        run_tool({"-v", "--split", "--max-record", "2", "fw.hex", "out.bin"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(names_in(dir.path()),
              (names{"fw.hex", "out-00000000.bin", "out-00010000.bin", "out-00020000.bin"}));
    EXPECT_EQ(hex_dump(read_file(dir / "out-00000000.bin")),
              hex_dump(sim_record_bytes(2, 0xFFFC, 0x40) + sim_record_bytes(2, 0xFFFE, 0x42) + end_marker));
    EXPECT_EQ(hex_dump(read_file(dir / "out-00010000.bin")),
              hex_dump(sim_record_bytes(2, 0x0000, 0x44) + sim_record_bytes(2, 0x0002, 0x46) +
                       sim_record_bytes(2, 0x1234, 0x80) + end_marker));
    EXPECT_EQ(hex_dump(read_file(dir / "out-00020000.bin")),
              hex_dump(sim_record_bytes(2, 0x0010) + sim_record_bytes(2, 0x0012, 2) + end_marker));
    const std::size_t lines = static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n'));
    EXPECT_EQ(lines, 3u) << run.err;
    EXPECT_EQ(
        run.err.rfind("ihex2sim: out-00000000.bin: 2 SIM records (1 data record split), 4 data bytes at "
                      "0xFFFC-0xFFFF",
                      0),
        0u)
        << run.err;
    EXPECT_NE(run.err.find("ihex2sim: out-00020000.bin: 2 SIM records"), std::string::npos) << run.err;
    // Without SIMFILE, the names come from the HEX file's.
    expect_silent_success(run_tool({"--split", "--sort", "fw.hex"}, {.cwd = dir.path()}));
    EXPECT_EQ(hex_dump(read_file(dir / "fw-00010000.sim")),
              hex_dump(sim_record_bytes(4, 0x0000, 0x44) + sim_record_bytes(2, 0x1234, 0x80) + end_marker));
}

// After segment 0x1800 (base 0x18000), 16 bytes at offset 0xFFF8: an 8086 puts the last 8 at
// 0x18000, straight on they would be at 0x28000. After linear 0xFFFF, 16 bytes at 0xFFF8 run
// past 0xFFFFFFFF. Either is refused under --base, --window and --split, in both modes, and no
// file is written; without an option that applies extended addresses, the segment is not
// applied and the file converts as it always did.
TEST(window, records_that_no_window_can_place_are_refused) {
    const std::string segment_record = hex_record(0x02, 0, std::string{0x18, 0x00}) + "\n" + line(16, 0xFFF8);
    const std::string past_32_bits = linear(0xFFFF) + line(16, 0xFFF8);
    const std::string segment_message =
        "in.hex:2: data record at address 0xFFF8 with byte count 0x10 (16 bytes) runs past offset 0xFFFF "
        "of its extended segment, which an 8086 wraps round to 0x0000";
    const std::string past_32_bits_message =
        "in.hex:2: data record at 0xFFFFFFF8 with byte count 0x10 (16 bytes) runs past address "
        "0xFFFFFFFF, the end of the 32-bit address space; end the data at 0xFFFFFFFF or set a lower "
        "extended address";
    struct refused {
        std::string hex;
        std::vector<std::string> options;
        const std::string& message;
    };
    const std::vector<refused> cases = {
        {segment_record, {"--base", "20000"}, segment_message},
        {segment_record, {"--window", "20000"}, segment_message},
        {segment_record, {"--window", "18000"}, segment_message},
        {segment_record, {"--split"}, segment_message},
        {past_32_bits, {"--base", "FFFF0000"}, past_32_bits_message},
        {past_32_bits, {"--window", "FFFF0000"}, past_32_bits_message},
        {past_32_bits, {"-v", "--window", "0"}, past_32_bits_message},
        {past_32_bits, {"--split"}, past_32_bits_message},
    };
    for (const refused& c : cases)
        for (const char* mode : {"--verbose", "--strict"}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {mode, "in.hex"});
            SCOPED_TRACE(::testing::PrintToString(args));
            temp_dir dir;
            write_file(dir / "in.hex", c.hex + eof_line);
            expect_failure(run_tool(args, {.cwd = dir.path()}), "ihex2sim: " + c.message);
            EXPECT_EQ(names_in(dir.path()), (names{"in.hex"}));
        }
    temp_dir dir;
    write_file(dir / "in.hex", segment_record + eof_line);
    const tool_run run = run_tool({"in.hex"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(hex_dump(read_file(dir / "in.sim")), hex_dump(sim_record_bytes(16, 0xFFF8) + end_marker));
}

// A failure anywhere, the last window's included, leaves no new file and the earlier ones as
// they were; so does a refusal of more than 256 windows, or of a pipe.
TEST(split, all_files_or_none) {
    temp_dir dir;
    write_file(dir / "fw-00000000.sim", previous);
    write_file(dir / "bad.hex", three_windows.substr(0, three_windows.size() - eof_line.size()) +
                                    linear(0x0003) + ":0200000000G0FE\n" + eof_line);
    expect_failure(run_tool({"--split", "bad.hex", "fw.sim"}, {.cwd = dir.path()}),
                   "ihex2sim: bad.hex:8: found 'G' at column 12, expected a hexadecimal digit of the data");
    EXPECT_EQ(names_in(dir.path()), (names{"bad.hex", "fw-00000000.sim"}));
    EXPECT_EQ(read_file(dir / "fw-00000000.sim"), previous);
    std::string many;
    for (unsigned window = 0; window <= 256; ++window) many += linear(window) + line(1, 0x0000, window);
    write_file(dir / "many.hex", many + eof_line);
    expect_failure(
        run_tool({"--split", "many.hex", "fw.sim"}, {.cwd = dir.path()}),
        "ihex2sim: many.hex: the image holds data in more than 256 64 KiB windows; --split writes at "
        "most 256 files (convert some with --window)");
    EXPECT_EQ(names_in(dir.path()), (names{"bad.hex", "fw-00000000.sim", "many.hex"}));
    EXPECT_EQ(read_file(dir / "fw-00000000.sim"), previous);
}

TEST(split, an_image_of_nothing_is_a_failure) {
    temp_dir dir;
    write_file(dir / "none.hex", linear(0x0800) + line(0, 0x1000) + eof_line);
    expect_failure(run_tool({"--split", "none.hex"}, {.cwd = dir.path()}),
                   "ihex2sim: none.hex: holds no data bytes, so --split has no SIM file to write");
    EXPECT_EQ(names_in(dir.path()), (names{"none.hex"}));
}

TEST(split, usage) {
    expect_failure(
        run_tool({"--split", "--window", "0", "fw.hex"}), 2,
        "ihex2sim: --split makes a file for each 64 KiB window; it takes no --base or --window; try "
        "'ihex2sim --help'");
    expect_failure(
        run_tool({"--split", "fw.hex", "-"}), 2,
        "ihex2sim: --split writes files; name a SIM file, not standard output; try 'ihex2sim --help'");
}

#if !defined(_WIN32)
// Standard input, from a file or a pipe (copied first into a temporary file that has no name),
// gives the very files the HEX file by name gives.
TEST(split, standard_input_from_a_file_or_a_pipe) {
    temp_dir dir;
    write_file(dir / "fw.hex", three_windows);
    fs::create_directory(dir / "spool");
    expect_silent_success(run_tool({"--split", "fw.hex"}, {.cwd = dir.path()}));
    expect_silent_success(
        run_tool({"--split", "-", "in.sim"}, {.cwd = dir.path(), .stdin_path = dir / "fw.hex"}));
    // Where the file system makes no unnamed file, a named one is removed at once.
    for (const std::string spool_open : {"", "-e inject=openat:error=EOPNOTSUPP:when=1 "}) {
        if (!spool_open.empty() && !have_program("strace")) continue;
        SCOPED_TRACE(spool_open);
        const tool_run piped =
            run_shell("cat fw.hex | (export TMPDIR=\"$PWD/spool\"; " +
                          (spool_open.empty() ? "exec " : exec_strace + "-P \"$TMPDIR\" " + spool_open) +
                          "\"$tool\" --split - piped.sim)",
                      {.cwd = dir.path()});
        expect_silent_success(piped);
        EXPECT_EQ(names_in(dir / "spool"), names{});
        for (const char* window : {"00000000", "00010000", "00020000"}) {
            SCOPED_TRACE(window);
            const std::string named = read_file(dir / ("fw-" + std::string(window) + ".sim"));
            EXPECT_TRUE(read_file(dir / ("in-" + std::string(window) + ".sim")) == named);
            EXPECT_TRUE(read_file(dir / ("piped-" + std::string(window) + ".sim")) == named);
        }
    }
}

// A copy that cannot be made or written is one line that names the folder and what to do, and
// leaves no file.
TEST(split, a_pipe_that_cannot_be_copied_leaves_no_file) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    write_file(dir / "fw.hex", three_windows);
    fs::create_directory(dir / "spool");
    for (const auto& [injection, error] : std::vector<std::pair<std::string, std::string>>{
             {"-P \"$TMPDIR\" -e inject=openat:error=EACCES:when=1", "permission denied"},
             {"-e inject=write:error=ENOSPC:when=1", "no space left on device"}}) {
        SCOPED_TRACE(injection);
        const tool_run run = run_shell("cat fw.hex | (export TMPDIR=\"$PWD/spool\"; " + exec_strace +
                                           injection + " \"$tool\" --split - piped.sim)",
                                       {.cwd = dir.path()});
        expect_failure(run,
                       "ihex2sim: (standard input): cannot keep a copy to read once for each window in " +
                           (dir / "spool").string() + ": " + error +
                           "; set TMPDIR to a folder with room, or give --split the HEX file itself");
        EXPECT_EQ(names_in(dir.path()), (names{"fw.hex", "spool"}));
        EXPECT_EQ(names_in(dir / "spool"), names{});
    }
}

// A signal at any system call, its first to third, leaves the earlier files as they were and
// no new one, or every file complete (a signal held while they are put in place); never a
// temporary file.
TEST(split, a_signal_at_any_system_call_leaves_all_files_or_none) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    write_file(dir / "fw.hex", three_windows);
    expect_silent_success(run_tool({"--split", "fw.hex", "whole.sim"}, {.cwd = dir.path()}));
    const names complete_names{"fw-00000000.sim",    "fw-00010000.sim",    "fw-00020000.sim",   "fw.hex",
                               "whole-00000000.sim", "whole-00010000.sim", "whole-00020000.sim"};
    int ended_by_signal = 0;
    for (const char* call : {"openat", "lseek", "read", "write", "fchmod", "close", "linkat", "renameat",
                             "renameat2", "unlinkat", "rt_sigprocmask"}) {
        for (const char* signal_name : {"SIGINT", "SIGTERM", "SIGHUP"}) {
            for (int when = 1; when <= 3; ++when) {
                const std::string injection =
                    std::string(call) + ":signal=" + signal_name + ":when=" + std::to_string(when);
                SCOPED_TRACE(injection);
                for (const char* window : {"00000000", "00010000", "00020000"})
                    fs::remove(dir / ("fw-" + std::string(window) + ".sim"));
                write_file(dir / "fw-00010000.sim", previous);
                const tool_run run = run_shell(
                    "ulimit -c 0; " + exec_strace + "-e inject=" + injection + " \"$tool\" --split fw.hex",
                    {.cwd = dir.path()});
                EXPECT_TRUE(run.status == 0 || run.status > 128) << run.status << " " << run.err;
                ended_by_signal += run.status > 128;
                const names now = names_in(dir.path());
                if (now == complete_names) {
                    for (const char* window : {"00000000", "00010000", "00020000"})
                        EXPECT_TRUE(read_file(dir / ("fw-" + std::string(window) + ".sim")) ==
                                    read_file(dir / ("whole-" + std::string(window) + ".sim")));
                } else {
                    EXPECT_EQ(now, (names{"fw-00010000.sim", "fw.hex", "whole-00000000.sim",
                                          "whole-00010000.sim", "whole-00020000.sim"}));
                    EXPECT_EQ(read_file(dir / "fw-00010000.sim"), previous);
                }
            }
        }
    }
    EXPECT_GT(ended_by_signal, 0);
}

// A file that cannot be put in place at the last step (its link or its rename fails, the Nth
// of the run) takes back every file put in place before it, last first: the files that stood
// there are back with their bytes and no new file stays. An earlier failed call that the run
// works around (the look whether an unnamed file can be named) leaves every file complete.
TEST(split, a_file_refused_at_the_last_step_takes_back_those_before_it) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    write_file(dir / "fw.hex", three_windows);
    expect_silent_success(run_tool({"--split", "fw.hex", "whole.sim"}, {.cwd = dir.path()}));
    const std::vector<std::string> windows{"00000000", "00010000", "00020000"};
    const tool_run probe = run_shell(exec_strace.substr(0, exec_strace.find("-o /dev/null")) +
                                         "-o probe.trace -e trace=renameat2 \"$tool\" --split fw.hex p.sim; "
                                         "cat probe.trace; rm -f probe.trace p-*.sim",
                                     {.cwd = dir.path()});
    if (probe.out.find("EINVAL") != std::string::npos)
        GTEST_SKIP() << "the file system of the temporary folder has no exchanging rename";
    int taken_back = 0;
    // Every file there before; only the middle one, the others new.
    for (const std::vector<std::string>& existing : {windows, std::vector<std::string>{"00010000"}}) {
        for (const char* call : {"renameat2", "linkat"}) {
            for (int when = 1; when <= 6; ++when) {
                const std::string injection = std::string(call) + ":error=EIO:when=" + std::to_string(when);
                SCOPED_TRACE(injection + ", " + std::to_string(existing.size()) + " there before");
                for (const std::string& window : windows) fs::remove(dir / ("fw-" + window + ".sim"));
                for (const std::string& window : existing)
                    write_file(dir / ("fw-" + window + ".sim"), previous + " " + window);
                const names before = names_in(dir.path());
                const tool_run run =
                    run_shell(exec_strace + "-e inject=" + injection + " \"$tool\" --split fw.hex",
                              {.cwd = dir.path()});
                if (run.status == 0) {
                    for (const std::string& window : windows)
                        EXPECT_TRUE(read_file(dir / ("fw-" + window + ".sim")) ==
                                    read_file(dir / ("whole-" + window + ".sim")))
                            << window;
                    continue;
                }
                ++taken_back;
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.err.find(": cannot replace: input/output error\n"), std::string::npos)
                    << run.err;
                EXPECT_EQ(names_in(dir.path()), before);
                for (const std::string& window : existing)
                    EXPECT_EQ(read_file(dir / ("fw-" + window + ".sim")), previous + " " + window);
            }
        }
    }
    // Every file there before: each of the three renames fails once; and links of new files.
    EXPECT_GE(taken_back, 6);
}
#endif

}  // namespace
}  // namespace ihex2sim::testing
