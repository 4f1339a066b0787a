// End to end: the built sim2ihex binary on real files in temporary directories, and the round
// trip through both binaries.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/case_table.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

const std::string overview_lf_hex = example_line + "\n:00000001FF\n";
const std::string previous_hex = "previous HEX file";

// A directory holding p.sim (the overview).
struct sim_dir {
    temp_dir dir;
    sim_dir() { write_file(dir / "p.sim", overview_sim); }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
    const std::filesystem::path& path() const { return dir.path(); }
};

TEST(sim2ihex, converts_with_derived_name) {
    temp_dir dir;
    write_file(dir / "FW.SIM", overview_sim);
    write_file(dir / "image", overview_sim);
    expect_silent_success(run_sim2ihex({"FW.SIM"}, {.cwd = dir.path()}));
    expect_silent_success(run_sim2ihex({"image"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "FW.hex"), overview_lf_hex);
    EXPECT_EQ(read_file(dir / "image.hex"), overview_lf_hex);
    EXPECT_EQ(names_in(dir.path()), (names{"FW.SIM", "FW.hex", "image", "image.hex"}));
}

TEST(sim2ihex, converts_to_named_file_with_crlf) {
    sim_dir dir;
    expect_silent_success(run_sim2ihex({"--crlf", "p.sim", "out.ihx"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "out.ihx"), overview_hex);
    EXPECT_EQ(names_in(dir.path()), (names{"out.ihx", "p.sim"}));
}

TEST(sim2ihex, standard_input_and_output) {
    sim_dir dir;
    const tool_run both = run_sim2ihex({"-"}, {.stdin_path = dir / "p.sim"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, overview_lf_hex);
    EXPECT_EQ(both.err, "");
    expect_silent_success(run_sim2ihex({"-", "in.hex"}, {.cwd = dir.path(), .stdin_path = dir / "p.sim"}));
    EXPECT_EQ(read_file(dir / "in.hex"), overview_lf_hex);
}

TEST(sim2ihex, verbose_summary_names_the_file_written) {
    sim_dir dir;
    const tool_run run = run_sim2ihex({"-v", "p.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "sim2ihex: p.hex: 1 record, 3 data bytes\n");
}

// The summary's counts, none, one and more of each.
TEST(sim2ihex, verbose_summary_counts_in_the_singular_and_the_plural) {
    const std::pair<std::string, std::string> cases[] = {
        {"00 00", "0 records, 0 data bytes"},
        {"00 03 42 00 10 FF FF FF 00 00", "1 record, 0 data bytes"},
        {"00 04 42 00 10 07 FF FF FF 00 00", "1 record, 1 data byte"},
        {"00 04 42 00 10 07 FF FF FF 00 05 42 00 20 08 09 FF FF FF 00 00", "2 records, 3 data bytes"},
    };
    for (const auto& [dump, counts] : cases) {
        SCOPED_TRACE(dump);
        temp_dir dir;
        write_file(dir / "p.sim", from_hex_dump(dump));
        const tool_run run = run_sim2ihex({"-v", "p.sim"}, {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "sim2ihex: p.hex: " + counts + "\n");
    }
}

TEST(sim2ihex, check_is_silent_and_writes_nothing) {
    sim_dir dir;
    expect_silent_success(run_sim2ihex({"--check", "p.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim"}));
    const tool_run verbose = run_sim2ihex({"--check", "--verbose", "-"}, {.stdin_path = dir / "p.sim"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.err, "sim2ihex: (standard input): 1 record, 3 data bytes\n");
}

TEST(sim2ihex, list_shows_records_and_map) {
    sim_dir dir;
    const tool_run run = run_sim2ihex({"--list", "p.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "record  offset      addresses      bytes\n"
              "     1  0x00000000  0x0000-0x0002      3\n"
              "\n"
              "address map:\n"
              "  0x0000-0x0002      3 bytes\n"
              "total: 3 bytes in 1 range, 0 written more than once\n"
              "image: CRC-32 0x4DCEE458 of the image 0x0000-0x0002 (gaps as 0xFF)\n");
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim"}));
}

struct bad_sim_case : named_case {
    std::string dump;
    std::string message;  // after "sim2ihex: bad.sim: "
};

class sim2ihex_bad_files : public ::testing::TestWithParam<bad_sim_case> {};

// The listing through the program's own output block: a record that ends at FFFF does not wrap,
// and a bad file's rows before the fault are all written before its message.
TEST(sim2ihex, list_edges_end_to_end) {
    sim_dir dir;
    const std::string record_to_ffff =
        "00 13 42 FF F0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F FF FF FF";
    const std::string record_at_0 = "00 13 42 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F FF FF FF";
    write_file(dir / "ffff.sim", from_hex_dump(record_to_ffff + " 00 00"));
    const tool_run to_ffff = run_sim2ihex({"--list", "ffff.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(to_ffff.status, 0);
    EXPECT_EQ(to_ffff.err, "");
    EXPECT_EQ(to_ffff.out,
              "record  offset      addresses      bytes\n"
              "     1  0x00000000  0xFFF0-0xFFFF     16\n"
              "\n"
              "address map:\n"
              "  0xFFF0-0xFFFF     16 bytes\n"
              "total: 16 bytes in 1 range, 0 written more than once\n"
              "image: CRC-32 0xCECEE288 of the image 0xFFF0-0xFFFF (gaps as 0xFF)\n");
    std::string rows;
    std::string good;
    for (int i = 0; i < 3000; ++i) {
        good += record_at_0 + " ";
        char row[64];
        std::snprintf(row, sizeof row, "%6d  0x%08X  0x0000-0x000F     16\n", i + 1, i * 24);
        rows += row;
    }
    write_file(dir / "bad.sim", from_hex_dump(good + "00 05 41 00 00 01 02 00 00"));
    const tool_run bad = run_sim2ihex({"--list", "bad.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "sim2ihex: bad.sim: offset 0x11942: record tag 0x41, expected 0x42 ('B')\n");
    EXPECT_EQ(bad.out, "record  offset      addresses      bytes\n" + rows);
}

// Each kind of bad file: its own message, exit status 1, no HEX file made and the one that
// stood there kept; --check and --list say the same.
TEST_P(sim2ihex_bad_files, fail_with_their_own_message_and_write_nothing) {
    const bad_sim_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "bad.sim", from_hex_dump(c.dump));
    const std::string line = "sim2ihex: bad.sim: " + c.message;
    expect_failure(run_sim2ihex({"bad.sim"}, {.cwd = dir.path()}), line);
    EXPECT_EQ(names_in(dir.path()), (names{"bad.sim"}));
    write_file(dir / "bad.hex", previous_hex);
    expect_failure(run_sim2ihex({"bad.sim"}, {.cwd = dir.path()}), line);
    EXPECT_EQ(read_file(dir / "bad.hex"), previous_hex);
    expect_failure(run_sim2ihex({"--check", "bad.sim"}, {.cwd = dir.path()}), line);
    const tool_run listed = run_sim2ihex({"--list", "bad.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, line + "\n");
    EXPECT_EQ(names_in(dir.path()), (names{"bad.hex", "bad.sim"}));
}

INSTANTIATE_TEST_SUITE_P(
    kinds, sim2ihex_bad_files,
    ::testing::Values(
        bad_sim_case{"cut_inside_a_record", example_record + " 00 10 42 00",
                     "offset 0xB: file ends inside a record of 21 bytes"},
        bad_sim_case{"wrong_tag", example_record + " 00 06 41 00 00 01 02 03 FF FF FF 00 00",
                     "offset 0xD: record tag 0x41, expected 0x42 ('B')"},
        bad_sim_case{"wrong_trailer", "00 06 42 00 00 01 02 03 FF EE FF 00 00",
                     "offset 0x9: record trailer byte 0xEE, expected 0xFF"},
        bad_sim_case{"count_below_3", "00 02 42 00 FF FF FF 00 00",
                     "offset 0x1: record count 0x02, expected at least 0x03 (the tag and the address)"},
        bad_sim_case{"lead_byte_not_00", "FF 06 42 00 00 01 02 03 FF FF FF 00 00",
                     "offset 0x0: record lead byte 0xFF, expected 0x00"},
        bad_sim_case{"no_end_marker", example_record, "no end marker (00 00): the file may be cut short"},
        bad_sim_case{"bytes_after_the_end_marker", example_record + " 00 00 1A 1A 1A 1A 1A 1A 1A",
                     "offset 0xD: 7 bytes after the end marker"},
        bad_sim_case{"empty_file", "", "empty file: no SIM records, no end marker"}),
    case_name<bad_sim_case>);

// A file cut at any byte is refused, with the record it ends in or the missing end marker
// named, and no HEX file is written: a cut is never taken for a shorter good file.
TEST(sim2ihex, file_cut_at_every_offset_is_refused) {
    const std::string sim = from_hex_dump(example_record + " 00 03 42 12 34 FF FF FF 00 00");
    const std::string no_end = "no end marker (00 00): the file may be cut short";
    temp_dir dir;
    for (std::size_t size = 0; size < sim.size(); ++size) {
        SCOPED_TRACE(size);
        write_file(dir / "cut.sim", sim.substr(0, size));
        std::string message = no_end;
        if (size == 0) message = "empty file: no SIM records, no end marker";
        if (size >= 2 && size < 11) message = "offset 0x0: file ends inside a record of 11 bytes";
        if (size >= 13 && size < 19) message = "offset 0xB: file ends inside a record of 8 bytes";
        expect_failure(run_sim2ihex({"cut.sim"}, {.cwd = dir.path()}), "sim2ihex: cut.sim: " + message);
        EXPECT_EQ(names_in(dir.path()), (names{"cut.sim"}));
    }
    write_file(dir / "cut.sim", sim);
    expect_silent_success(run_sim2ihex({"cut.sim"}, {.cwd = dir.path()}));
}

TEST(sim2ihex, bad_file_on_standard_input_is_named) {
    temp_dir dir;
    write_file(dir / "bad.sim", from_hex_dump("00 06 41"));
    expect_failure(run_sim2ihex({"-"}, {.stdin_path = dir / "bad.sim"}),
                   "sim2ihex: (standard input): offset 0x2: record tag 0x41, expected 0x42 ('B')");
}

// A full device, as standard output for the listing and as the HEX file: a failed write is
// reported, not lost. The file named is a node of the test's own: a fault in the output path
// must never be able to replace the machine's /dev/full.
#if !defined(_WIN32)
TEST(sim2ihex, failed_writes_are_reported) {
    sim_dir dir;
    const tool_run listed = run_program(
        {"bash", "-c", "exec \"$0\" --list p.sim > /dev/full", SIM2IHEX_BINARY}, {.cwd = dir.path()});
    expect_failure(listed, "sim2ihex: (standard output): cannot write: no space left on device");
    if (!running_as_root()) GTEST_SKIP() << "mknod needs root";
    ASSERT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    expect_failure(run_sim2ihex({"p.sim", "full"}, {.cwd = dir.path()}),
                   "sim2ihex: full: cannot write: no space left on device");
    EXPECT_TRUE(fs::is_character_file(dir / "full"));
}
#else
TEST(sim2ihex, failed_writes_are_reported) { GTEST_SKIP() << "no /dev/full, no mknod"; }
#endif

// Closed standard streams are reported and never written in place of the file named; a
// pipe both ways carries the HEX text, and the exit status is the tool's, not the pipe's.
TEST(sim2ihex, closed_streams_and_pipes) {
    if (on_windows) GTEST_SKIP() << "no shell redirections";
    struct stream_case {
        std::string script;  // $0 is sim2ihex
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<stream_case> cases = {
        {"\"$0\" - out.hex <&-", 1, "", "sim2ihex: (standard input): cannot read: bad file descriptor\n"},
        {"\"$0\" p.sim - >&-", 1, "", "sim2ihex: (standard output): cannot write: bad file descriptor\n"},
        {"\"$0\" --list p.sim >&-", 1, "",
         "sim2ihex: (standard output): cannot write: bad file descriptor\n"},
        {"\"$0\" /dev/fd/1 out.hex >&-", 1, "", "sim2ihex: /dev/fd/1: cannot read: bad file descriptor\n"},
        {"\"$0\" --help >&-", 1, "", "sim2ihex: (standard output): cannot write: bad file descriptor\n"},
        {"\"$0\" --version >/dev/full", 1, "",
         "sim2ihex: (standard output): cannot write: no space left on device\n"},
        {"\"$0\" --check p.sim >&- <&-", 0, "", ""},
        {"cat p.sim | \"$0\" --crlf - - | cat; exit ${PIPESTATUS[1]}", 0, overview_hex, ""},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.script);
        sim_dir dir;
        const tool_run run = run_program({"bash", "-c", c.script, SIM2IHEX_BINARY}, {.cwd = dir.path()});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(names_in(dir.path()), (names{"p.sim"}));
    }
    // With stderr closed, a diagnostic goes nowhere, and never into the HEX output.
    sim_dir dir;
    write_file(dir / "bad.sim", from_hex_dump("00 06 41"));
    const std::string script = "\"$0\" bad.sim - 2>&- >out.hex; \"$0\" p.sim good.hex 2>&-";
    EXPECT_EQ(run_program({"bash", "-c", script, SIM2IHEX_BINARY}, {.cwd = dir.path()}).status, 0);
    EXPECT_EQ(read_file(dir / "out.hex"), "");
    EXPECT_EQ(read_file(dir / "good.hex"), overview_lf_hex);
}

// A run stopped by a signal while it waits for more of its input, its HEX file half written:
// the HEX file that stood there is left as it was, and no temporary file remains. The writer
// holds the FIFO open, so the run has taken all but a pipe's worth of what was sent.
TEST(sim2ihex, run_ended_by_a_signal_leaves_the_previous_file) {
    if (on_windows) GTEST_SKIP() << "no signals";
    sim_dir dir;
    std::string sim;
    for (unsigned r = 0; r < 50000; ++r) sim += sim_record_bytes(72, r * 72 % 0x10000, r);
    write_file(dir / "big.sim", sim + std::string(2, '\0'));
    const std::pair<std::string, int> signals[] = {{"TERM", 15}, {"INT", 2}, {"HUP", 1}, {"KILL", 9}};
    for (const auto& [signal, number] : signals) {
        SCOPED_TRACE(signal);
        write_file(dir / "big.hex", previous_hex);
        const std::string script =
            "set -m; rm -f f; mkfifo f; \"$0\" f big.hex & run=$!; exec 3>f; "
            "head -c 2000000 big.sim >&3; kill -" +
            signal + " $run; wait $run; echo \"status $?\"";
        const tool_run run = run_program({"bash", "-c", script, SIM2IHEX_BINARY}, {.cwd = dir.path()});
        EXPECT_EQ(run.out, "status " + std::to_string(128 + number) + "\n");  // ended by the signal
        EXPECT_EQ(read_file(dir / "big.hex"), previous_hex);
        EXPECT_EQ(names_in(dir.path()), (names{"big.hex", "big.sim", "f", "p.sim"}));
    }
}

TEST(sim2ihex, refuses_to_write_over_its_input) {
    sim_dir dir;
    expect_failure(run_sim2ihex({"p.sim", "p.sim"}, {.cwd = dir.path()}),
                   "sim2ihex: p.sim: is the input file; not overwriting it");
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim"}));
}

// An existing HEX file that holds a SIM file is a SIM file named by mistake, as by `sim2ihex
// *.sim` in a folder of two: it is left as it is. Any other content is replaced.
TEST(sim2ihex, existing_sim_file_is_not_replaced_other_files_are) {
    struct content_case {
        const char* name;
        std::string bytes;
        bool replaced;
    };
    const content_case cases[] = {
        {"sim_file", overview_sim, false},
        {"end_marker_alone", std::string(2, '\0'), false},
        {"cut_after_the_tag", from_hex_dump("00 06 42"), false},
        {"bad_sim_file_after_its_tag", from_hex_dump("00 06 42 00 00 01 02 03 00 00"), false},
        {"hex_file", overview_hex, true},
        {"text", previous_hex, true},
        {"empty", "", true},
        {"one_zero", std::string(1, '\0'), true},
        {"zero_and_a_short_count", from_hex_dump("00 02 42 00"), true},
        {"zero_count_and_tag_not_B", from_hex_dump("00 06 41 00"), true},
        {"end_marker_and_more", from_hex_dump("00 00 1A"), true},
    };
    for (const content_case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_dir dir;
        write_file(dir / "out.hex", c.bytes);
        const tool_run run = run_sim2ihex({"p.sim", "out.hex"}, {.cwd = dir.path()});
        if (c.replaced) {
            expect_silent_success(run);
            EXPECT_EQ(read_file(dir / "out.hex"), overview_lf_hex);
        } else {
            expect_failure(run, "sim2ihex: out.hex: is a SIM file, not an Intel HEX file; not replacing it");
            EXPECT_EQ(read_file(dir / "out.hex"), c.bytes);
        }
        EXPECT_EQ(names_in(dir.path()), (names{"out.hex", "p.sim"}));
    }
}

// The shell's glob: `sim2ihex *.sim` in a folder of two SIM files names the second as the HEX
// file; it is kept.
TEST(sim2ihex, glob_of_two_sim_files_leaves_the_second) {
    if (on_windows) GTEST_SKIP() << "no shell glob";
    sim_dir dir;
    write_file(dir / "q.sim", overview_sim);
    expect_failure(
        run_program({"bash", "-c", "exec \"$0\" --crlf *.sim", SIM2IHEX_BINARY}, {.cwd = dir.path()}),
        "sim2ihex: q.sim: is a SIM file, not an Intel HEX file; not replacing it; to convert each file: "
        "for f in *.sim; do sim2ihex --crlf -- \"$f\"; done");
    EXPECT_EQ(read_file(dir / "q.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim", "q.sim"}));
}

// A name with control characters is shown escaped, so that each message stays one line: in a
// fault of the file, in the --verbose summary and in a refusal.
TEST(sim2ihex, names_in_messages_stay_on_one_line) {
    if (on_windows) GTEST_SKIP() << "no control characters in Windows file names";
    sim_dir dir;
    write_file(dir / "two\nlines.sim", from_hex_dump("00 06 41"));
    expect_failure(run_sim2ihex({"two\nlines.sim"}, {.cwd = dir.path()}),
                   "sim2ihex: two\\nlines.sim: offset 0x2: record tag 0x41, expected 0x42 ('B')");
    const tool_run verbose = run_sim2ihex({"-v", "p.sim", "\x1b[2Jred.hex"}, {.cwd = dir.path()});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.err, "sim2ihex: \\x1b[2Jred.hex: 1 record, 3 data bytes\n");
    write_file(dir / "q\r.sim", overview_sim);
    expect_failure(
        run_sim2ihex({"p.sim", "q\r.sim"}, {.cwd = dir.path()}),
        "sim2ihex: q\\x0d.sim: is a SIM file, not an Intel HEX file; not replacing it; to convert each "
        "file: for f in *.sim; do sim2ihex -- \"$f\"; done");
}

TEST(sim2ihex, missing_input_names_it) {
    temp_dir dir;
    expect_failure(run_sim2ihex({"nothere.sim"}, {.cwd = dir.path()}),
                   "sim2ihex: nothere.sim: cannot open: " + system_words(system_fault::no_such_file));
    EXPECT_EQ(names_in(dir.path()), names{});
}

struct usage_case : named_case {
    std::vector<std::string> args;
    std::string problem;
};

class sim2ihex_usage : public ::testing::TestWithParam<usage_case> {};

TEST_P(sim2ihex_usage, is_exit_status_2_and_touches_nothing) {
    sim_dir dir;
    write_file(dir / "q.sim", overview_sim);
    expect_failure(run_sim2ihex(GetParam().args, {.cwd = dir.path()}), 2,
                   "sim2ihex: " + GetParam().problem + "; try 'sim2ihex --help'");
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim", "q.sim"}));
    EXPECT_EQ(read_file(dir / "q.sim"), overview_sim);
}

INSTANTIATE_TEST_SUITE_P(
    errors, sim2ihex_usage,
    ::testing::Values(
        usage_case{"no_name", {}, "missing SIM file name"},
        usage_case{"third_name", {"p.sim", "q.sim", "r.hex"}, "extra operand 'r.hex'"},
        // `sim2ihex --check *.sim`: a second SIM file is no HEX file to write.
        usage_case{"check_with_two_names", {"--check", "p.sim", "q.sim"}, "extra operand 'q.sim'"},
        usage_case{"list_with_two_names", {"p.sim", "--list", "q.sim"}, "extra operand 'q.sim'"},
        usage_case{"check_and_list", {"--check", "--list", "p.sim"}, "--check and --list exclude each other"},
        usage_case{"unknown_option", {"--strict", "p.sim"}, "unknown option '--strict'"},
        usage_case{"abbreviations_that_make_two_modes",
                   {"--ch", "--li", "p.sim"},
                   "--check and --list exclude each other"},
        usage_case{"ambiguous_abbreviation",
                   {"--c", "p.sim"},
                   "option '--c' is ambiguous; possibilities: '--check' '--crlf'"},
        usage_case{"value_given", {"--list=yes", "p.sim"}, "option '--list' takes no value"},
        usage_case{"unknown_letter_in_a_bundle", {"-vc", "p.sim"}, "unknown option '-c' in '-vc'"}),
    case_name<usage_case>);

// The hint for a misspelt long option is the option meant, not the --help.
TEST(sim2ihex, misspelt_option_is_answered_with_the_one_meant) {
    sim_dir dir;
    expect_failure(run_sim2ihex({"--lsit", "p.sim"}, {.cwd = dir.path()}), 2,
                   "sim2ihex: unknown option '--lsit'; did you mean '--list'?");
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim"}));
}

// Abbreviated and bundled options on the real binary: --li lists, -vh helps.
TEST(sim2ihex, abbreviated_and_bundled_options) {
    sim_dir dir;
    const tool_run listed = run_sim2ihex({"--li", "p.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.rfind("record  offset", 0), 0u);
    EXPECT_EQ(listed.err, "");
    const tool_run help = run_sim2ihex({"-vh"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: sim2ihex", 0), 0u);
    expect_silent_success(run_sim2ihex({"--cr", "p.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "p.hex"), overview_hex);
}

TEST(sim2ihex, help_and_version) {
    const tool_run help = run_sim2ihex({"p.sim", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: sim2ihex", 0), 0u);
    EXPECT_EQ(help.err, "");
    const tool_run version = run_sim2ihex({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("sim2ihex ", 0), 0u);
}

// A file of random records of up to 72 bytes: ihex2sim of sim2ihex's HEX text is the same
// file, byte for byte, with LF and with CR LF line ends.
TEST(sim2ihex, round_trip_through_both_binaries) {
    // Records that write each byte once, so that --strict takes them, in a random order.
    std::mt19937 random(20261220u);
    std::vector<std::string> records;
    unsigned address = 0;
    for (int r = 0; r < 500; ++r) {
        const unsigned size = static_cast<unsigned>(random() % 73);
        records.push_back(sim_record_bytes(size, address, static_cast<unsigned>(random())));
        address += size + static_cast<unsigned>(random() % 60);
    }
    ASSERT_LE(address, 0x10000u);
    std::shuffle(records.begin(), records.end(), random);
    std::string sim;
    for (const std::string& record : records) sim += record;
    sim += std::string(2, '\0');
    temp_dir dir;
    write_file(dir / "a.sim", sim);
    expect_silent_success(run_sim2ihex({"a.sim", "a.hex"}, {.cwd = dir.path()}));
    expect_silent_success(run_tool({"--strict", "a.hex", "back.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "back.sim"), sim);
    expect_silent_success(run_sim2ihex({"--crlf", "a.sim", "crlf.hex"}, {.cwd = dir.path()}));
    expect_silent_success(run_tool({"crlf.hex", "crlf.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "crlf.sim"), sim);
}

// A record that runs past 0xFFFF stays one HEX record, as the SIM file holds it: ihex2sim
// gives it back, and --strict, which keeps every byte below 0x10000, refuses it.
TEST(sim2ihex, record_past_0xFFFF_stays_one_and_round_trips) {
    temp_dir dir;
    const std::string sim = from_hex_dump("00 07 42 FF FE 01 02 03 04 FF FF FF 00 00");
    write_file(dir / "w.sim", sim);
    expect_silent_success(run_sim2ihex({"w.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "w.hex"), ":04FFFE0001020304F5\n:00000001FF\n");
    expect_silent_success(run_tool({"w.hex", "back.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "back.sim"), sim);
    expect_failure(
        run_tool({"--strict", "w.hex", "strict.sim"}, {.cwd = dir.path()}),
        "ihex2sim: w.hex:1: data record at address 0xFFFE with byte count 0x04 (4 bytes) runs past "
        "address 0xFFFF, beyond the 16-bit SIM format");
}

// The worked example's HEX file: converted, back to HEX and converted again, the same SIM bytes.
TEST(sim2ihex, example_program_round_trip) {
    temp_dir dir;
    const fs::path blink = fs::path(IHEX2SIM_SOURCE_DIR) / "examples" / "blink.hex";
    expect_silent_success(run_tool({blink.string(), (dir / "blink.sim").string()}));
    expect_silent_success(run_sim2ihex({"blink.sim"}, {.cwd = dir.path()}));
    expect_silent_success(run_tool({"blink.hex", "again.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "again.sim"), read_file(dir / "blink.sim"));
}

}  // namespace
}  // namespace ihex2sim::testing
