// Files of another kind, given to either program: named in one line with the next step, exit
// status 1, nothing created, in both modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/case_table.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// An S-record of type `type` with an address of `address_digits` digits and data: its count
// says how many bytes follow it, and its checksum is right.
std::string s_record(char type, std::string_view address_digits, std::string_view data) {
    // The body is built as raw bytes first, address then data, because both the count and the
    // checksum are taken over bytes, not over the hex digits printed later.
    std::string bytes;
    // Two digits make one byte, so the address needs an even number of digits: "012000" gives 01
    // 20 00.
    for (std::size_t i = 0; i < address_digits.size(); i += 2)
        bytes += static_cast<char>(std::stoul(std::string(address_digits.substr(i, 2)), nullptr, 16));
    bytes += data;
    std::string body;
    // The count covers the address, the data and the checksum byte still to come, hence the + 1.
    // It is a single byte, so address and data together can be at most 254 bytes.
    body += static_cast<char>(bytes.size() + 1);
    body += bytes;
    unsigned sum = 0;
    std::string line = std::string("S") + type;
    char pair[4];
    for (const char c : body) {
        sum += static_cast<unsigned char>(c);
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        line += pair;
    }
    // The checksum is the ones' complement of the low byte of the sum over count, address and
    // data. For type '1', address "0000" and the one data byte 01, the body is 04 00 00 01, the
    // sum 5 and the checksum FA, which gives S104000001FA.
    std::snprintf(pair, sizeof pair, "%02X", ~sum & 0xFF);
    return line + pair + "\n";
}

// Pairs each character with a zero byte, which is right for ASCII text only: 'A' becomes 00 41 in
// big-endian order and 41 00 in little-endian. No byte order mark is added; a case that wants one
// puts it in front itself. The s suffix matters, since a plain "\0" would append as an empty
// string.
std::string utf16(const std::string& text, bool big_endian) {
    std::string wide;
    for (const char c : text) wide += big_endian ? "\0"s + c : c + "\0"s;
    return wide;
}

const std::string hex_text = example_line + "\r\n:00000001FF\r\n";
// The literal is split after \x7F because E is a hex digit and would otherwise be read as part of
// the escape. The s suffix applies to the joined literal and keeps its zero bytes, 20 bytes in
// all.
const std::string elf_header =
    "\x7F"
    "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3E\0"s;
const std::string sim_bytes = from_hex_dump(example_record + " 00 00");
const std::string png_start = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10"s;

// An aggregate filled by position: the first initializer goes to the named_case base, the rest to
// these fields in order, so reordering them changes what every case below means.
struct foreign_case : named_case {
    bool sim2ihex;  // given to sim2ihex, else to ihex2sim
    // Both the name created in the temporary directory and the argument on the command line, so
    // the message must repeat it as given.
    std::string file;
    std::string content;
    std::string reason;  // after "PROGRAM: FILE: "
};

// The leading :: is needed, because plain testing means ihex2sim::testing in here.
class foreign_input : public ::testing::TestWithParam<foreign_case> {};

// Both names are put into the command as they are, so a caller passes them already quoted for the
// shell.
const std::string s_record_reason(const std::string& file, const std::string& hex) {
    return "is a Motorola S-record file, not Intel HEX; convert it to Intel HEX first (for example "
           "srec_cat " +
           file + " -motorola -o " + hex + " -intel)";
}

// The runs of one case share a directory and use relative names, so an output under the default
// name or a given one would land beside the input and show up in the listing.
TEST_P(foreign_input, is_named_and_nothing_is_created) {
    const foreign_case& c = GetParam();
    temp_dir dir;
    write_file(dir / c.file, c.content);
    const std::string program = c.sim2ihex ? "sim2ihex: " : "ihex2sim: ";
    // The vector type is written out in both branches because the conditional operator cannot take
    // bare braced lists.
    const std::vector<std::vector<std::string>> runs =
        c.sim2ihex ? std::vector<std::vector<std::string>>{{c.file}, {c.file, "out.hex"}, {"--check", c.file}}
                   : std::vector<std::vector<std::string>>{{c.file}, {"--strict", c.file, "out.sim"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.front());
        const tool_run run =
            c.sim2ihex ? run_sim2ihex(args, {.cwd = dir.path()}) : run_tool(args, {.cwd = dir.path()});
        expect_failure(run, program + c.file + ": " + c.reason);
        // Checked after each run, so a leftover is reported under the arguments that made it.
        EXPECT_EQ(names_in(dir.path()), (names{c.file}));
    }
}

// Names in the suggested commands, quoted as this system's shells need.
#if defined(_WIN32)
const foreign_case name_with_a_space{"name_with_a_space", false, "my fw.s19", s_record('1', "0000", "\x01"),
                                     s_record_reason("\"my fw.s19\"", "\"my fw.hex\"")};
// Neither cmd nor PowerShell reads both of these literally in one form.
const foreign_case name_a_shell_would_run{"name_a_shell_would_run", false, "a&b$(id).s19",
                                          s_record('1', "0000", "\x01"), s_record_reason("FILE", "FILE.hex")};
#else
// This case and the next are constants because their text depends on the system, and an #if may
// not stand inside the arguments of the macro below.
const foreign_case name_with_a_space{"name_with_a_space", false, "my fw.s19", s_record('1', "0000", "\x01"),
                                     s_record_reason("'my fw.s19'", "'my fw.hex'")};
// Unquoted, this name would make a shell run id and split the command at the semicolon. Single
// quotes stop both; the apostrophe in the name has to close the quotes, stand escaped as \' and
// open them again.
const foreign_case name_a_shell_would_run{
    "name_a_shell_would_run", false, "q`id`$(id);it's.s19", s_record('1', "0000", "\x01"),
    s_record_reason("'q`id`$(id);it'\\''s.s19'", "'q`id`$(id);it'\\''s.hex'")};
#endif

// An input already named .hex gets -intel in the suggested output, so the command does not write
// over its own source: FW.HEX leads to FW-intel.hex. The big-endian UTF-16 case has no byte order
// mark, so it must be told by its zero bytes.
INSTANTIATE_TEST_SUITE_P(
    files, foreign_input,
    ::testing::Values(
        foreign_case{
            "s19_with_header", false, "fw.s19",
            s_record('0', "0000", "HDR") + s_record('1', "2000", "\x02\x00\x3B") + s_record('9', "0000", ""),
            s_record_reason("fw.s19", "fw.hex")},
        foreign_case{"s28_after_blank_lines", false, "fw.s28",
                     "\r\n\n" + s_record('2', "012000", "\x01\x02") + s_record('8', "000000", ""),
                     s_record_reason("fw.s28", "fw.hex")},
        foreign_case{"s37", false, "fw.srec",
                     s_record('3', "08002000", "\x01") + s_record('7', "08000000", ""),
                     s_record_reason("fw.srec", "fw.hex")},
        foreign_case{"s5_first", false, "count.s19", s_record('5', "0003", ""),
                     s_record_reason("count.s19", "count.hex")},
        foreign_case{"s_records_named_hex", false, "fw.hex", s_record('1', "0000", "\x01"),
                     s_record_reason("fw.hex", "fw-intel.hex")},
        foreign_case{"s_records_named_hex_in_capitals", false, "FW.HEX", s_record('1', "0000", "\x01"),
                     s_record_reason("FW.HEX", "FW-intel.hex")},
        foreign_case{
            "elf", false, "prog.elf", elf_header,
            "is an ELF file, not Intel HEX; make Intel HEX from it with objcopy -O ihex prog.elf prog.hex"},
        foreign_case{"sim_file", false, "fw.sim", sim_bytes, "is a SIM file; to read it back use sim2ihex"},
        foreign_case{"utf16_le_with_bom", false, "u.hex", "\xFF\xFE" + utf16(hex_text, false),
                     "is UTF-16 text, not Intel HEX; save it as ASCII (or UTF-8) text"},
        foreign_case{"utf16_be", false, "u.hex", utf16(hex_text, true),
                     "is UTF-16 text, not Intel HEX; save it as ASCII (or UTF-8) text"},
        foreign_case{
            "png", false, "logo.png", png_start,
            "is binary data, not Intel HEX text; for a raw memory image make Intel HEX with objcopy -I "
            "binary -O ihex logo.png logo.hex"},
        name_with_a_space, name_a_shell_would_run,
        foreign_case{"hex_to_sim2ihex", true, "fw.hex", hex_text,
                     "is an Intel HEX file, not a SIM file; to convert it use ihex2sim"},
        foreign_case{"elf_to_sim2ihex", true, "prog.elf", elf_header, "is an ELF file, not a SIM file"},
        foreign_case{"text_to_sim2ihex", true, "notes.txt", "load at 0x2000\n",
                     "is a text file, not a SIM file (a SIM file starts with the byte 00)"}),
    case_name<foreign_case>);

// Real files of the tools a firmware developer has: sdcc's own S19 output, and the host
// compiler's ELF program (this test's own binary).
TEST(foreign_input, files_the_toolchain_made) {
    temp_dir dir;
    // Without sdcc this half is passed over and the test goes on to the ELF file.
    if (have_program("sdcc")) {
        write_file(dir / "blink.c", "void main(void) { for (;;) {} }\n");
        const tool_run made = run_program({"sdcc", "-mmcs51", "--out-fmt-s19", "-o",
                                           (dir / "blink.s19").string(), (dir / "blink.c").string()},
                                          {.cwd = dir.path()});
        ASSERT_EQ(made.status, 0) << made.err;
        expect_failure(run_tool({"blink.s19"}, {.cwd = dir.path()}),
                       "ihex2sim: blink.s19: " + s_record_reason("blink.s19", "blink.hex"));
        // Only the SIM file is looked for, not the whole listing, since sdcc leaves files of its
        // own in the directory.
        EXPECT_FALSE(fs::exists(dir / "blink.sim"));
    }
#if !defined(_WIN32)
    // Copied in so that the message has a short relative name and a SIM file made by mistake would
    // land in the temporary directory.
    fs::copy_file(IHEX2SIM_BINARY, dir / "ihex2sim.elf");
    expect_failure(
        run_tool({"ihex2sim.elf"}, {.cwd = dir.path()}),
        "ihex2sim: ihex2sim.elf: is an ELF file, not Intel HEX; make Intel HEX from it with objcopy -O "
        "ihex ihex2sim.elf ihex2sim.hex");
    EXPECT_FALSE(fs::exists(dir / "ihex2sim.sim"));
#endif
}

#if !defined(_WIN32)
// A name holding a line feed or a byte that is not UTF-8: the message shows it escaped, and the
// suggested command gives it in bash's $'...' form, which names the very file when pasted.
TEST(foreign_input, a_name_with_control_bytes_is_named_in_a_word_bash_reads) {
    // name holds the raw bytes, shown the escaped form after the program name, and source and
    // output the quoted words of the command.
    struct named_file {
        std::string name, shown, source, output;
    };
    // The apostrophe stays bare in shown but becomes \' in the command, where it would end the
    // $'...' word.
    const named_file files[] = {
        {"new\nline.s19", "new\\nline.s19", "$'new\\nline.s19'", "$'new\\nline.hex'"},
        {"it's\xff\t.s19", "it's\\xff\\t.s19", "$'it\\'s\\xff\\t.s19'", "$'it\\'s\\xff\\t.hex'"},
    };
    for (const named_file& file : files) {
        SCOPED_TRACE(file.shown);
        temp_dir dir;
        write_file(dir / file.name, s_record('1', "0000", "\x01"));
        expect_failure(run_tool({file.name}, {.cwd = dir.path()}),
                       "ihex2sim: " + file.shown + ": " + s_record_reason(file.source, file.output));
        EXPECT_EQ(names_in(dir.path()), (names{file.name}));
        if (!have_program("bash")) continue;
        // Bash gets the quoted word, not the raw name, so "found" is printed only if the word
        // decodes to the bytes of the file on disk.
        const tool_run pasted =
            run_program({"bash", "-c", "test -f " + file.source + " && echo found"}, {.cwd = dir.path()});
        EXPECT_EQ(pasted.out, "found\n") << pasted.err;
    }
}
#endif

// What the old default mode converted stays converted, byte for byte: a line with another
// mark, text after the checksum, a NUL after it, S-record header lines before the records.
TEST(foreign_input, intel_hex_of_every_shape_still_converts) {
    // Each text carries the same record, three bytes 02 00 3B at address 0000 with checksum C0 (03
    // + 02 + 3B is 40, and its two's complement C0), so one expected result serves them all. The s
    // suffix keeps the NULs in the fifth.
    const std::string cases[] = {
        "S0300000002003BC0\n:00000001FF\n",
        "S00600004844521B\n:0300000002003BC0\n:00000001FF\n",
        "S00600004844521B\r\nS00600004844521B\r\n\r\n:0300000002003BC0\r\n",
        ":0300000002003BC0 S1 ELF\n",
        ":0300000002003BC0\0\0\n"s,
        "\n\n  \n:0300000002003BC0\n",
    };
    for (const std::string& text : cases) {
        // A new directory each time, so a p.sim from an earlier text cannot satisfy the
        // comparison.
        temp_dir dir;
        write_file(dir / "p.hex", text);
        expect_silent_success(run_tool({"p.hex"}, {.cwd = dir.path()}));
        EXPECT_EQ(read_file(dir / "p.sim"), overview_sim) << text;
    }
}

}  // namespace
}  // namespace ihex2sim::testing
