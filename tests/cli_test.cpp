// End to end: the built binary on real files in temporary directories.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/version.hpp"
#include "records/kernels/choice.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/in_memory.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

// Spelled with a count because a literal "\0\0" would convert to an empty string: the conversion
// stops at the first null character. These two zero bytes close a SIM file, and they are all that
// remains when the input holds no data.
const std::string end_marker_only = std::string(2, '\0');

TEST(cli, converts_with_derived_name) {
    temp_dir dir;
    write_file(dir / "PROG.HEX", overview_hex);
    expect_silent_success(run_tool({"PROG.HEX"}, {.cwd = dir.path()}));
    // The derived name keeps the stem's case and swaps the extension whatever its case: PROG.HEX
    // gives PROG.sim, with a lower-case ending.
    EXPECT_EQ(read_file(dir / "PROG.sim"), overview_sim);
    // The whole directory listing is compared, here and in the tests below, so that a leftover
    // temporary or misnamed output fails the test even when the expected file is right.
    EXPECT_EQ(names_in(dir.path()), (names{"PROG.HEX", "PROG.sim"}));
}

TEST(cli, converts_to_named_file) {
    temp_dir dir;
    write_file(dir / "in.hex", overview_hex);
    expect_silent_success(run_tool({"in.hex", "out.bin"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "out.bin"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"in.hex", "out.bin"}));
}

// `ihex2sim *.hex` in a folder of three HEX files: the second must not be taken for the SIM
// file and overwritten.
TEST(cli, extra_operand_is_a_usage_error_and_touches_nothing) {
    temp_dir dir;
    for (const char* name : {"a.hex", "b.hex", "c.hex"}) write_file(dir / name, overview_hex);
    // The tests tell two failures apart by exit status: 2 for a command line that cannot be used,
    // 1 for a conversion that was attempted or refused because of the files.
    expect_failure(run_tool({"a.hex", "b.hex", "c.hex"}, {.cwd = dir.path()}), 2,
                   "ihex2sim: extra operand 'c.hex'; try 'ihex2sim --help'");
    for (const char* name : {"a.hex", "b.hex", "c.hex"}) EXPECT_EQ(read_file(dir / name), overview_hex);
    EXPECT_EQ(names_in(dir.path()), (names{"a.hex", "b.hex", "c.hex"}));
}

TEST(cli, options_after_the_names_count) {
    temp_dir dir;
    write_file(dir / "x.hex", overview_hex);
    const tool_run help = run_tool({"x.hex", "--help"}, {.cwd = dir.path()});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The rest of the help text is left free to change.
    EXPECT_EQ(help.out.rfind("usage: ihex2sim", 0), 0u);
    // --help after a valid input name still wins: x.hex is not converted, so no x.sim appears.
    EXPECT_EQ(names_in(dir.path()), (names{"x.hex"}));
    expect_silent_success(run_tool({"x.hex", "y.sim", "--strict"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "y.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"x.hex", "y.sim"}));
}

TEST(cli, double_dash_makes_option_like_arguments_names) {
    temp_dir dir;
    write_file(dir / "x.hex", overview_hex);
    // If -v were still read as an option here, the output would go to the derived x.sim and a
    // summary would appear on standard error. Both would fail the checks, so the file called -v
    // proves that "--" ended the options.
    expect_silent_success(run_tool({"--", "x.hex", "-v"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "-v"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"-v", "x.hex"}));
}

TEST(cli, derived_name_keeps_all_but_the_last_extension) {
    temp_dir dir;
    // Cutting at the first dot instead of the last would turn both fw-v1.1.hex and fw-v1.2.hex
    // into fw-v1.sim, the second run overwriting the first. The name .hidden.hex checks that a
    // leading dot is not taken for the start of the extension to remove.
    for (const char* name : {"fw-v1.1.hex", "fw-v1.2.hex", ".hidden.hex"}) {
        write_file(dir / name, overview_hex);
        expect_silent_success(run_tool({name}, {.cwd = dir.path()}));
    }
    EXPECT_EQ(names_in(dir.path()), (names{".hidden.hex", ".hidden.sim", "fw-v1.1.hex", "fw-v1.1.sim",
                                           "fw-v1.2.hex", "fw-v1.2.sim"}));
}

TEST(cli, verbose_prints_one_summary_line_after_success) {
    temp_dir dir;
    // The numbers expected below follow from this text: 3 bytes at 0x0000 make one SIM record, and
    // 100 bytes at 0x1000 are split into 72 and 28, so 3 records and 103 bytes, ending at 0x1000 +
    // 99 = 0x1063. The extended address and end-of-file lines are the 2 records of other types.
    // The extended address is zero, so the summary has no note that one was not applied.
    const std::string hex =
        ":020000040000FA\n:0300000002003BC0\n" + data_line(100, 0x1000) + "\n:00000001FF\n";
    write_file(dir / "p.hex", hex);
    // The second round finds the p.sim of the first and replaces it. Both option spellings, before
    // or after the name and with --strict added, must give the identical line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v", "p.hex"},
          std::vector<std::string>{"p.hex", "--verbose", "--strict"}}) {
        const tool_run run = run_tool(args, {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0);
        // The summary goes to standard error, which leaves standard output free for SIM bytes when
        // the output is "-".
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "ihex2sim: p.sim: 3 SIM records (1 data record split), 103 data bytes at 0x0000-0x0002 and "
                  "0x1000-0x1063, 2 records of other types skipped; CRC-32 0xB615C70D of the image "
                  "0x0000-0x1063 (gaps as 0xFF)\n");
    }
    // A failure prints its diagnostic only.
    write_file(dir / "bad.hex", "hello\n");
    // The byte count stands in columns 2 and 3. In "hello" the 'e' in column 2 passes as a
    // hexadecimal digit, so the 'l' in column 3 is the first character reported.
    expect_failure(
        run_tool({"-v", "bad.hex"}, {.cwd = dir.path()}), 1,
        "ihex2sim: bad.hex:1: found 'l' at column 3, expected a hexadecimal digit of the byte count");
}

// A byte written twice: --strict refuses it and creates nothing, with --base too; the default
// mode writes both records and -v says how many bytes were written over, and that the
// extended address was not applied.
TEST(cli, strict_refuses_a_byte_written_twice) {
    temp_dir dir;
    const std::string hex = ":020000040800F2\n" + data_line(16, 0x2000) + "\n" + data_line(16, 0x2010) +
                            "\n" + data_line(4, 0x200E, 7) + "\n:00000001FF\n";
    write_file(dir / "fw.hex", hex);
    expect_failure(
        run_tool({"--strict", "--base", "0x08000000", "fw.hex"}, {.cwd = dir.path()}),
        "ihex2sim: fw.hex:4: data at 0x0800200E (SIM address 0x200E) was already written by line 2; "
        "under --strict each address is written once");
    EXPECT_FALSE(fs::exists(dir / "fw.sim"));
    const tool_run run = run_tool({"-v", "fw.hex"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // The 36 data bytes count what was written, 16 + 16 + 4, while the range 0x2000-0x201F covers
    // only 32 addresses; the difference is the 4 bytes written over.
    EXPECT_EQ(
        run.err,
        "ihex2sim: fw.sim: 3 SIM records (0 data records split), 36 data bytes at 0x2000-0x201F, 4 bytes "
        "written over earlier ones, 2 records of other types skipped, 1 extended address record not applied "
        "(use --base or --strict); CRC-32 0x7051ADE3 of the image 0x2000-0x201F (gaps as 0xFF)\n");
    EXPECT_EQ(read_file(dir / "fw.sim"), sim_record_bytes(16, 0x2000) + sim_record_bytes(16, 0x2010) +
                                             sim_record_bytes(4, 0x200E, 7) + std::string(2, '\0'));
}

TEST(cli, names_with_spaces_are_used_verbatim) {
    temp_dir dir;
    write_file(dir / "my prog.hex", overview_hex);
    expect_silent_success(run_tool({"my prog.hex"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "my prog.sim"), overview_sim);
}

TEST(cli, crlf_and_lf_give_identical_files) {
    temp_dir dir;
    const std::string lf = ":0300000002003BC0\n:10010000000102030405060708090A0B0C0D0E0F00\n:00000001FF\n";
    std::string crlf;
    // Only the line ends differ between the two texts. Both branches must be std::string, since
    // the conditional operator needs one common type.
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(dir / "lf.hex", lf);
    write_file(dir / "crlf.hex", crlf);
    expect_silent_success(run_tool({"lf.hex"}, {.cwd = dir.path()}));
    expect_silent_success(run_tool({"crlf.hex"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "lf.sim"), read_file(dir / "crlf.sim"));
    // The first test of equality would also hold for two empty files, so the size is pinned: 3
    // data bytes take 11 bytes and 16 take 24, 8 more than the data in each record, and the end
    // marker adds 2.
    EXPECT_EQ(read_file(dir / "lf.sim").size(), 11u + 24u + 2u);
}

TEST(cli, empty_and_record_free_inputs_replace_existing_file_with_end_marker) {
    // A file of no bytes at all is accepted like one holding just the end-of-file record: without
    // --strict a missing end-of-file record is no error.
    for (const std::string& input : {std::string(), std::string(":00000001FF\n")}) {
        temp_dir dir;
        write_file(dir / "p.hex", input);
        write_file(dir / "p.sim", previous);
        expect_silent_success(run_tool({"p.hex"}, {.cwd = dir.path()}));
        // The old content must be gone entirely, not kept because there was nothing to convert.
        EXPECT_EQ(read_file(dir / "p.sim"), end_marker_only);
    }
}

TEST(cli, no_arguments_is_a_usage_error_and_creates_nothing) {
    temp_dir dir;
    expect_failure(run_tool({}, {.cwd = dir.path()}), 2,
                   "ihex2sim: missing HEX file name; try 'ihex2sim --help'");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(cli, unknown_option_is_a_usage_error) {
    expect_failure(run_tool({"-o", "x.hex"}), 2, "ihex2sim: unknown option '-o'; try 'ihex2sim --help'");
}

TEST(cli, help_and_version_go_to_stdout) {
    const tool_run help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: ihex2sim", 0), 0u);
    EXPECT_EQ(help.err, "");
    // This local hides the project's version constant for the rest of the test; the next test is
    // where the constant itself is compared.
    const tool_run version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("ihex2sim ", 0), 0u);
    EXPECT_EQ(version.err, "");
}

// The version the program shows, and the generated header's, are the project's exactly.
TEST(cli, version_is_the_projects) {
    EXPECT_EQ(version, IHEX2SIM_PROJECT_VERSION);
    EXPECT_EQ(version_line, "ihex2sim " + std::string(version) + "\n");
    // The macro must expand to a string literal, because it is joined to its neighbours by literal
    // concatenation. Comparing the program's output with it catches a binary built from a stale
    // generated header, which the two checks above cannot see.
    EXPECT_EQ(run_tool({"--version"}).out, "ihex2sim " IHEX2SIM_PROJECT_VERSION "\n");
}

TEST(cli, missing_input_leaves_existing_sim_untouched) {
    temp_dir dir;
    write_file(dir / "out.sim", previous);
    // The input has to be opened before the output is touched. Were the order reversed, a mistyped
    // input name would cost the user the existing SIM file.
    expect_failure(run_tool({"nothere.hex", "out.sim"}, {.cwd = dir.path()}), 1,
                   "ihex2sim: nothere.hex: cannot open: " + system_words(system_fault::no_such_file));
    EXPECT_EQ(read_file(dir / "out.sim"), previous);
    EXPECT_EQ(names_in(dir.path()), (names{"out.sim"}));
}

TEST(cli, directory_as_input_creates_nothing) {
    temp_dir dir;
    fs::create_directory(dir / "d.hex");
    // On POSIX systems a directory can be opened for reading and fails only at the first read, so
    // the message says "cannot read" where the missing file above gives "cannot open".
    expect_failure(run_tool({"d.hex"}, {.cwd = dir.path()}), 1,
                   "ihex2sim: d.hex: cannot read: " + system_words(system_fault::is_directory));
    EXPECT_EQ(names_in(dir.path()), (names{"d.hex"}));
}

TEST(cli, bad_line_fails_and_leaves_previous_file) {
    temp_dir dir;
    write_file(dir / "page.hex", ":0300000002003BC0\n<!DOCTYPE html>\n");
    write_file(dir / "page.sim", previous);
    expect_failure(
        run_tool({"page.hex"}, {.cwd = dir.path()}), 1,
        "ihex2sim: page.hex:2: found '!' at column 2, expected a hexadecimal digit of the byte count");
    EXPECT_EQ(read_file(dir / "page.sim"), previous);
    EXPECT_EQ(names_in(dir.path()), (names{"page.hex", "page.sim"}));
}

TEST(cli, bad_line_creates_no_new_file) {
    temp_dir dir;
    write_file(dir / "short.hex", ":0300000002003BC0\n:0300000002\n");
    // The second line announces 3 data bytes, hence 6 digits, but after the count, address and
    // type only "02" is left: 2 digits found.
    expect_failure(
        run_tool({"short.hex"}, {.cwd = dir.path()}), 1,
        "ihex2sim: short.hex:2: line too short: byte count 0x03 (3 bytes) needs 6 data digits, found 2");
    EXPECT_EQ(names_in(dir.path()), (names{"short.hex"}));
}

TEST(cli, read_only_input_converts_for_an_ordinary_user) {
    // Permission bits do not hold root back, so these checks mean something only when the tool
    // runs as another user, and only root can switch to one.
    if (!running_as_root()) GTEST_SKIP() << "switching to an ordinary user needs root";
    temp_dir dir;
    // The directory belongs to the user running the test, so it is opened to everyone; otherwise
    // the unprivileged tool could not create ro.sim in it.
    fs::permissions(dir.path(), fs::perms::all);
    write_file(dir / "ro.hex", overview_hex);
    fs::permissions(dir / "ro.hex", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    expect_silent_success(run_tool({"ro.hex"}, {.cwd = dir.path(), .unprivileged = true}));
    EXPECT_EQ(read_file(dir / "ro.sim"), overview_sim);
    EXPECT_EQ(read_file(dir / "ro.hex"), overview_hex);
}

TEST(cli, read_only_sim_file_is_not_replaced_for_an_ordinary_user) {
    if (!running_as_root()) GTEST_SKIP() << "switching to an ordinary user needs root";
    hex_dir dir;
    write_file(dir / "p.sim", previous);
    // The mode is set after the content is written. A file without write permission could still be
    // swapped by renaming another over it, so the test asks for a refusal and for unchanged
    // content.
    fs::permissions(dir / "p.sim", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    expect_failure(run_tool({"p.hex"}, {.cwd = dir.path(), .unprivileged = true}), 1,
                   "ihex2sim: p.sim: cannot open: permission denied");
    EXPECT_EQ(read_file(dir / "p.sim"), previous);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
}

TEST(cli, refuses_to_write_over_its_input) {
    temp_dir dir;
    // The input already ends in .sim, which makes the derived output name the input itself: the
    // first call below needs no second operand to collide.
    write_file(dir / "x.sim", overview_hex);
    fs::create_hard_link(dir / "x.sim", dir / "hard.sim");
    // The same file is reached by the derived name, the same name, another spelling of the path
    // and a hard link. Comparing names would catch the first two and miss the others, so the check
    // has to recognise the file and not its path.
    std::vector<std::vector<std::string>> calls = {
        {"x.sim"}, {"x.sim", "x.sim"}, {"x.sim", "./x.sim"}, {"x.sim", "hard.sim"}};
    names left{"hard.sim", "x.sim"};
    if (!on_windows) {  // Wine has no symbolic links; Windows gives them to administrators only
        // A relative link target is resolved from the link's own directory, so this points at the
        // x.sim beside it wherever the tool runs.
        fs::create_symlink("x.sim", dir / "soft.sim");
        calls.push_back({"x.sim", "soft.sim"});
        left = {"hard.sim", "soft.sim", "x.sim"};
    }
    for (const auto& args : calls) {
        const tool_run run = run_tool(args, {.cwd = dir.path()});
        // The message names the output as it was given, such as ./x.sim or hard.sim. With one
        // operand the derived name equals the input name, so args[0] serves for both.
        const std::string output = args.size() > 1 ? args[1] : args[0];
        expect_failure(run, 1, "ihex2sim: " + output + ": is the input file; not overwriting it");
    }
    // One check after the loop is enough: damage done by any of the calls would still show here,
    // since nothing restores the file in between.
    EXPECT_EQ(read_file(dir / "x.sim"), overview_hex);
    EXPECT_EQ(names_in(dir.path()), left);
}

#if !defined(_WIN32)
TEST(cli, symbolic_link_output_writes_its_target) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    fs::create_directory(dir / "real");
    write_file(dir / "real" / "p.sim", previous);
    fs::create_symlink("real/p.sim", dir / "link.sim");
    expect_silent_success(run_tool({"p.hex", "link.sim"}, {.cwd = dir.path()}));
    // Moving a finished file over link.sim would replace the link by a regular file and leave
    // real/p.sim old. The link must stay a link and the new bytes must arrive at its target.
    EXPECT_TRUE(fs::is_symlink(dir / "link.sim"));
    EXPECT_EQ(read_file(dir / "real" / "p.sim"), overview_sim);
    EXPECT_EQ(names_in(dir / "real"), (names{"p.sim"}));
}

TEST(cli, permission_bits_kept_for_existing_and_usual_for_new_files) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    write_file(dir / "kept.sim", previous);
    // Mode 0640 is chosen because it differs from the 0644 of a newly created file: if the output
    // were made afresh instead of keeping its mode, the comparison below would show it.
    fs::permissions(dir / "kept.sim", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    expect_silent_success(run_tool({"p.hex", "kept.sim"}, {.cwd = dir.path()}));
    expect_silent_success(run_tool({"p.hex", "new.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(fs::status(dir / "kept.sim").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The tool runs with umask 022.
    EXPECT_EQ(fs::status(dir / "new.sim").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                             fs::perms::group_read | fs::perms::others_read);
}

// Device nodes are made in the test's own directory: a fault in the output path must never
// be able to replace a system device.
TEST(cli, full_device_fails_with_its_error) {
    if (!running_as_root()) GTEST_SKIP() << "mknod needs root";
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    // ASSERT and not EXPECT: without the node the tool would simply create a regular file called
    // full, and the checks after it would be about something else.
    ASSERT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    expect_failure(run_tool({"p.hex", "full"}, {.cwd = dir.path()}), 1,
                   "ihex2sim: full: cannot write: no space left on device");
    // After the failed write the node must still be there as a device. Cleaning up a failed output
    // by deleting it, or replacing it with a regular file, would fail here.
    EXPECT_TRUE(fs::is_character_file(dir / "full"));
    EXPECT_EQ(names_in(dir.path()), (names{"full", "p.hex"}));
}
#else
// Windows has its own rows for these, in windows_test.
TEST(cli, posix_only_cases) {
    GTEST_SKIP() << "symbolic links, POSIX permission bits and device nodes made with mknod";
}
#endif

// An existing SIM file that holds Intel HEX text is a HEX file named by mistake: it is left as
// it is. Any other content is replaced, as build rules over fw.bin expect.
TEST(cli, existing_hex_text_is_not_replaced_other_files_are) {
    // One row is an existing out.sim and its fate: name labels the row in a failure, bytes is the
    // content before the run, and replaced says whether the conversion may overwrite it.
    struct content_case {
        const char* name;
        std::string bytes;
        bool replaced;
    };
    // Content counts as HEX text when, after blank space and an optional byte order mark, a colon
    // with two hexadecimal digits comes first. So ":03" is protected, while ":0", ":x" and HEX
    // text behind an "x" line are replaced. The long rows move that start around the 512-byte
    // limit: 510 line feeds put the first HEX character at byte 511, and 511 put it at byte 512,
    // with the digits after it beyond the limit.
    const content_case cases[] = {
        {"hex_file", overview_hex, false},
        {"after_blank_lines", "\n \r\n\t\n" + overview_hex, false},
        {"after_a_byte_order_mark", "\xEF\xBB\xBF" + overview_hex, false},
        {"lower_case", ":0300000002003bc0\n", false},
        {"cut_after_two_digits", ":03", false},
        {"previous_sim_file", overview_sim, true},
        {"text", previous, true},
        {"colon_and_no_digits", ":x\n", true},
        {"colon_and_one_digit", ":0", true},
        {"hex_after_other_text", "x\n" + overview_hex, true},
        {"empty", "", true},
        // Past the first 512 bytes: blank lines, the mark or its digits cut by that end.
        {"after_600_blank_lines", std::string(600, '\n') + overview_hex, false},
        {"mark_at_byte_511", std::string(510, '\n') + overview_hex, false},
        {"mark_at_byte_512", std::string(511, '\n') + overview_hex, false},
        {"digits_cut_at_byte_512", std::string(505, ' ') + overview_hex, false},
        {"blank_past_512_bytes", std::string(1000, '\n'), true},
        {"blank_past_512_bytes_then_text", std::string(600, '\n') + "x", true},
    };
    for (const content_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own directory, so an output left by one row cannot influence the next.
        hex_dir dir;
        write_file(dir / "out.sim", c.bytes);
        const tool_run run = run_tool({"p.hex", "out.sim"}, {.cwd = dir.path()});
        if (c.replaced) {
            expect_silent_success(run);
            EXPECT_EQ(read_file(dir / "out.sim"), overview_sim);
        } else {
            expect_failure(run, "ihex2sim: out.sim: is an Intel HEX file, not a SIM file; not replacing it");
            // Comparing with the row's own bytes shows that the refusal came before the file was
            // truncated or partly written.
            EXPECT_EQ(read_file(dir / "out.sim"), c.bytes);
        }
        EXPECT_EQ(names_in(dir.path()), (names{"out.sim", "p.hex"}));
    }
}

TEST(cli, standard_input_and_output) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    // A lone "-" reads standard input and, having no name to derive an output from, writes to
    // standard output. Nothing but the SIM bytes may appear there.
    const tool_run both = run_tool({"-"}, {.stdin_path = dir / "p.hex"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, overview_sim);
    EXPECT_EQ(both.err, "");
    const tool_run to_stdout = run_tool({"p.hex", "-"}, {.cwd = dir.path()});
    EXPECT_EQ(to_stdout.out, overview_sim);
    // With a second operand the bytes go to the named file instead, and standard output stays
    // empty.
    expect_silent_success(
        run_tool({"-", "from_stdin.sim"}, {.cwd = dir.path(), .stdin_path = dir / "p.hex"}));
    EXPECT_EQ(read_file(dir / "from_stdin.sim"), overview_sim);
}

#if !defined(_WIN32)
// The shell's glob: `ihex2sim *.hex` in a folder of two HEX files names the second as the SIM
// file; in a folder of a HEX file and its SIM file, `ihex2sim *` converts as asked.
// The refusal says how to convert each file, with the options given; names of two extensions
// are no such set, and get no loop.
TEST(cli, glob_of_two_hex_files_leaves_the_second) {
    hex_dir dir;
    write_file(dir / "q.hex", overview_hex);
    // The shell expands *.hex in sorted order to p.hex q.hex, so q.hex lands in the place of the
    // SIM file.
    expect_failure(run_shell("\"$tool\" *.hex", {.cwd = dir.path()}),
                   "ihex2sim: q.hex: is an Intel HEX file, not a SIM file; not replacing it; to convert each "
                   "file: for f in *.hex; do ihex2sim -- \"$f\"; done");
    // The suggested command repeats the options in a normal form: the base given as 8000000 comes
    // back as 0x08000000, with its prefix and eight digits.
    expect_failure(run_shell("\"$tool\" --strict --base 8000000 -v *.hex", {.cwd = dir.path()}),
                   "ihex2sim: q.hex: is an Intel HEX file, not a SIM file; not replacing it; to convert each "
                   "file: for f in *.hex; do ihex2sim --strict --base 0x08000000 -v -- \"$f\"; done");
    // The two numbers are read differently: 18000 is hexadecimal and returns as 0x00018000, while
    // 032 is decimal and returns as 32, not as the octal 26.
    expect_failure(
        run_shell("\"$tool\" --window 18000 --max-record 032 --sort *.hex", {.cwd = dir.path()}),
        "ihex2sim: q.hex: is an Intel HEX file, not a SIM file; not replacing it; to convert each "
        "file: for f in *.hex; do ihex2sim --window 0x00018000 --max-record 32 --sort -- \"$f\"; done");
    write_file(dir / "r.sim", overview_hex);
    // p.hex and r.sim do not share an extension, so they do not look like the result of one glob;
    // the refusal stands but ends without the loop.
    expect_failure(run_tool({"p.hex", "r.sim"}, {.cwd = dir.path()}),
                   "ihex2sim: r.sim: is an Intel HEX file, not a SIM file; not replacing it");
    EXPECT_EQ(read_file(dir / "q.hex"), overview_hex);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "q.hex", "r.sim"}));
}

TEST(cli, glob_of_a_hex_and_a_binary_file_replaces_the_binary) {
    hex_dir dir;
    write_file(dir / "p.sim", std::string("\0\x03B\xff\xff\xff\0\0", 8));
    // Here * expands to p.hex p.sim, which is exactly an input and its output, so the conversion
    // must go ahead without a question.
    expect_silent_success(run_shell("\"$tool\" *", {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
}

// The suggested loop, run as given, converts a file whose name starts with '-' too.
TEST(cli, suggested_loop_converts_a_file_named_like_an_option) {
    hex_dir dir;
    write_file(dir / "q.hex", overview_hex);
    const tool_run refused = run_shell("\"$tool\" --strict *.hex", {.cwd = dir.path()});
    const std::string lead = "to convert each file: ";
    const std::size_t at = refused.err.find(lead);
    // Without this stop a missing lead would be npos, and adding the lead's length to it would
    // wrap round to a small offset and cut the loop from the wrong place.
    ASSERT_NE(at, std::string::npos) << refused.err;
    std::string loop = refused.err.substr(at + lead.size());
    loop.pop_back();  // its line feed
    // The message uses the plain program name, which need not be on the search path, so its first
    // occurrence is replaced by the variable that the shell helper provides.
    loop.replace(loop.find("ihex2sim"), std::string_view("ihex2sim").size(), "\"$tool\"");
    // Written only now: had it been there for the first run, the glob would have passed -x.hex to
    // the tool as an option. In the loop the "--" before "$f" makes it a name.
    write_file(dir / "-x.hex", overview_hex);
    expect_silent_success(run_shell(loop, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "-x.sim"), overview_sim);
    EXPECT_EQ(read_file(dir / "q.sim"), overview_sim);
}

// A FIFO named as the SIM file is written, never opened to look at: a reader gets the bytes.
TEST(cli, fifo_as_sim_file_is_not_opened_to_look) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    hex_dir dir;
    // Opening a FIFO for writing waits for a reader, so cat is started first in the background,
    // and timeout ends it if the tool never opens the FIFO. The tool's status is saved before
    // wait, which ensures that got is complete before it is read, and then handed on as the
    // shell's own.
    const tool_run run =
        run_shell("mkfifo f.sim; timeout 60 cat f.sim > got & " + exec_strace +
                      "-e trace=open,openat -o trace \"$tool\" p.hex f.sim; s=$?; wait; exit $s",
                  {.cwd = dir.path()});
    expect_silent_success(run);
    EXPECT_EQ(read_file(dir / "got"), overview_sim);
    const std::string trace = read_file(dir / "trace");
    // The trace must show f.sim being opened at all. Otherwise the next check, that it was never
    // opened read-only, would also pass on an empty trace.
    ASSERT_NE(trace.find("\"f.sim\""), std::string::npos) << trace;
    EXPECT_EQ(trace.find("\"f.sim\", O_RDONLY"), std::string::npos) << trace;
}

// "-" on a terminal: raw SIM bytes could leave it in a bad state; the same terminal named as a
// file is refused as well, naming it: the pseudo-terminal's own slave path, never the machine's
// /dev/tty, which a fault in the output path could replace.
TEST(cli, standard_output_on_a_terminal_is_refused) {
    if (!have_program("script")) GTEST_SKIP() << "script is not installed";
    hex_dir dir;
    // The three forms reach standard output in different ways: named beside a file, implied by
    // reading standard input, and given after "--" with -v on.
    for (const std::string& call :
         {std::string("p.hex -"), std::string("- < p.hex"), std::string("-v -- p.hex -")}) {
        SCOPED_TRACE(call);
        // script runs the command on a pseudo-terminal, which makes the tool's standard output a
        // terminal. The tool's status is printed as text, because echo ends the inner command with
        // 0. That line passes through the terminal and gets "\r\n"; the diagnostic is kept in err
        // and printed by cat outside the terminal, so it ends in a plain "\n".
        const tool_run run = run_shell(
            "script -qec '\"$tool\" " + call + " 2>err; echo \"status $?\"' /dev/null < /dev/null; cat err",
            {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(
            run.out,
            "status 1\r\nihex2sim: will not write binary SIM data to your terminal; name a SIM file, or a "
            "board's port (ihex2sim fw.hex /dev/ttyUSB0), or redirect standard output there (> "
            "/dev/ttyUSB0)\n");
    }
    // tty is run inside the same session, so the file called name holds the very path passed to
    // the tool. The test needs it because the number of the pseudo-terminal changes from run to
    // run.
    const tool_run named = run_shell(
        "script -qec 'tty > name; \"$tool\" p.hex \"$(tty)\" 2>err; echo \"status $?\"' /dev/null < "
        "/dev/null; "
        "cat err",
        {.cwd = dir.path()});
    std::string device = read_file(dir / "name");
    // The guard matters because pop_back on an empty string is undefined; if tty wrote nothing,
    // the comparison below should fail instead.
    if (!device.empty()) device.pop_back();  // its line feed
    EXPECT_EQ(named.out,
              "status 1\r\nihex2sim: " + device +
                  ": will not write binary SIM data to your terminal; name a SIM file, or a "
                  "board's port (ihex2sim fw.hex /dev/ttyUSB0), or redirect standard output there (> "
                  "/dev/ttyUSB0)\n");
    EXPECT_EQ(names_in(dir.path()), (names{"err", "name", "p.hex"}));
}
#endif

// Options as GNU tools take them, through the binary: abbreviated, bundled, misspelt.
TEST(cli, options_abbreviated_bundled_and_misspelt) {
    hex_dir dir;
    // -vv is the short option bundled with itself and means no more than -v here. --str is
    // accepted because it is the beginning of only one option, --strict.
    const tool_run bundled = run_tool({"-vv", "--str", "p.hex"}, {.cwd = dir.path()});
    EXPECT_EQ(bundled.status, 0);
    EXPECT_EQ(bundled.err.rfind("ihex2sim: p.sim: 1 SIM record", 0), 0u) << bundled.err;
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    expect_failure(run_tool({"--strcit", "p.hex"}, {.cwd = dir.path()}), 2,
                   "ihex2sim: unknown option '--strcit'; did you mean '--strict'?");
    expect_failure(run_tool({"--strict=yes", "p.hex"}, {.cwd = dir.path()}), 2,
                   "ihex2sim: option '--strict' takes no value; try 'ihex2sim --help'");
    // An abbreviation must settle on one option. --ver begins three of them, so it is refused with
    // the list instead of picking the first match.
    expect_failure(
        run_tool({"--ver", "p.hex"}, {.cwd = dir.path()}), 2,
        "ihex2sim: option '--ver' is ambiguous; possibilities: '--verbose' '--verify' '--version'; try "
        "'ihex2sim --help'");
}

// A segment base that is no multiple of 64 KiB (0x18010, from segment 1801): the records and
// the summary's ranges are at their distance from --base, in both modes.
TEST(cli, verbose_with_base_and_a_segment_base_off_64_kib) {
    temp_dir dir;
    write_file(dir / "fw.hex",
               ":020000021801E3\n" + data_line(4, 0x0000) + "\n" + data_line(4, 0xFFE0) + "\n:00000001FF\n");
    for (const char* mode : {"--verbose", "--strict"}) {
        SCOPED_TRACE(mode);
        // Segment 0x1801 times 16 is 0x18010. The line at offset 0x0000 therefore lies 0x10 above
        // the base 0x18000, and the line at 0xFFE0 lies at 0x27FF0, which is 0xFFF0 above it.
        // Dropping the low digits of the segment base would put both records 16 bytes too low.
        const tool_run run = run_tool({"-v", mode, "--base", "0x18000", "fw.hex"}, {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(
            run.err,
            "ihex2sim: fw.sim: 2 SIM records (0 data records split), 8 data bytes at 0x0010-0x0013 and "
            "0xFFF0-0xFFF3, 2 records of other types skipped; CRC-32 0xDFE54957 of the image 0x0010-0xFFF3 "
            "(gaps as 0xFF); SIM address 0x0000 is 0x00018000\n");
        EXPECT_EQ(read_file(dir / "fw.sim"),
                  sim_record_bytes(4, 0x0010) + sim_record_bytes(4, 0xFFF0) + std::string(2, '\0'));
    }
}

// --base places the data at their distance from it; without it the extended address is not
// applied, as before. --verbose names what SIM address 0 stands for.
TEST(cli, base_places_data_at_their_distance_from_it) {
    temp_dir dir;
    write_file(dir / "fw.hex", ":020000040800F2\n" + data_line(100, 0x1000) + "\n:00000001FF\n");
    // Extended address 0x0800 and offset 0x1000 make 0x08001000, equal to the base, so the data
    // start at SIM address 0.
    const tool_run run = run_tool({"-v", "--base", "0x08001000", "fw.hex"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "ihex2sim: fw.sim: 2 SIM records (1 data record split), 100 data bytes at 0x0000-0x0063, 2 records "
        "of other types skipped; CRC-32 0x58C932F5 of the image 0x0000-0x0063 (gaps as 0xFF); SIM address "
        "0x0000 is 0x08001000\n");
    const std::string end = std::string(2, '\0');
    // The 100 bytes are cut after 72. The second record starts at address 72 and its data go on
    // counting from 72, so a byte lost or repeated at the cut would show.
    EXPECT_EQ(read_file(dir / "fw.sim"), sim_record_bytes(72, 0, 0) + sim_record_bytes(28, 72, 72) + end);
    expect_silent_success(run_tool({"fw.hex", "plain.sim"}, {.cwd = dir.path()}));
    // Without --base the same file stays at its 16-bit addresses: 0x1000, and 0x1000 + 72 = 0x1048
    // for the rest. Without -v nothing is said about the extended address.
    EXPECT_EQ(read_file(dir / "plain.sim"),
              sim_record_bytes(72, 0x1000, 0) + sim_record_bytes(28, 0x1048, 72) + end);
}

TEST(cli, base_outside_its_window_fails_and_leaves_previous_file) {
    temp_dir dir;
    // The record runs from 0x0800FFF8 to 0x08010007. Its first 8 bytes fit into the window and the
    // ninth, at 0x08010000, does not; the error names that byte, so the address is carried on and
    // not wrapped to 0x08000000.
    write_file(dir / "fw.hex", ":020000040800F2\n" + data_line(16, 0xFFF8) + "\n:00000001FF\n");
    write_file(dir / "fw.sim", "old");
    expect_failure(run_tool({"fw.hex", "--base=08000000"}, {.cwd = dir.path()}),
                   "ihex2sim: fw.hex:2: data at 0x08010000 lies outside --base 0x08000000..0x0800FFFF");
    EXPECT_EQ(read_file(dir / "fw.sim"), "old");
    EXPECT_EQ(names_in(dir.path()), (names{"fw.hex", "fw.sim"}));
}

TEST(cli, base_without_a_good_value_is_a_usage_error) {
    hex_dir dir;
    expect_failure(run_tool({"p.hex", "--base"}, {.cwd = dir.path()}), 2,
                   "ihex2sim: option '--base' needs a value; try 'ihex2sim --help'");
    // The whole value has to be hexadecimal. Stopping at the 'g' would quietly use 0x8000000, a
    // base nobody typed.
    expect_failure(run_tool({"--base=0x8000000g", "p.hex"}, {.cwd = dir.path()}), 2,
                   "ihex2sim: invalid --base address '0x8000000g': expected a hexadecimal address such as "
                   "0x08000000; try 'ihex2sim --help'");
    // The highest base follows from the window's size: 0xFFFF0000 + 0xFFFF = 0xFFFFFFFF.
    expect_failure(run_tool({"--base", "0x1FFFFFFFF", "p.hex"}, {.cwd = dir.path()}), 2,
                   "ihex2sim: --base address '0x1FFFFFFFF' is out of range: the 64 KiB window must end at or "
                   "below 0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'");
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex"}));
}

TEST(cli, bad_line_on_standard_input_is_named) {
    temp_dir dir;
    write_file(dir / "bad.hex", "\n\nZ\n");
    const tool_run run = run_tool({"-"}, {.stdin_path = dir / "bad.hex"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "ihex2sim: (standard input):3: line too short: a record needs at least 9 characters, found 1\n");
}

// A whole file of 40 data records and its end-of-file record, each line's checksum right.
std::string whole_hex_file() {
    std::string text;
    // Each record holds 16 bytes at the address right after the one before, with data counting up
    // from n. A line is 43 characters, namely a colon, 8 digits of count, address and type, 32 of
    // data and 2 of checksum, plus CR LF; the truncation test relies on this length.
    for (unsigned n = 0; n < 40; ++n) text += data_line(16, 16 * n, n) + "\r\n";
    return text + ":00000001FF\r\n";
}

// What the default mode makes of path, and what --strict says of it: the same bytes, or its one line.
void expect_strict(const fs::path& dir, const std::string& name, const std::string& strict_error) {
    // The default mode has to accept the file in every case, since the callers pass damage that
    // only --strict looks for.
    const tool_run plain = run_tool({name, "plain.sim"}, {.cwd = dir});
    EXPECT_EQ(plain.status, 0) << plain.err;
    const tool_run strict = run_tool({"--strict", name, "strict.sim"}, {.cwd = dir});
    // An empty strict_error means that --strict must accept the file. Otherwise it is the message
    // from the line number on.
    if (strict_error.empty()) {
        expect_silent_success(strict);
        EXPECT_EQ(read_file(dir / "strict.sim"), read_file(dir / "plain.sim"));
    } else {
        expect_failure(strict, 1, "ihex2sim: " + name + ":" + strict_error);
        // This holds only if no earlier call in the same directory succeeded, because a success
        // leaves strict.sim behind. Use a fresh directory when mixing the two outcomes.
        EXPECT_FALSE(fs::exists(dir / "strict.sim"));
    }
}

TEST(cli, strict_converts_a_whole_file_to_the_same_bytes) {
    temp_dir dir;
    write_file(dir / "whole.hex", whole_hex_file());
    expect_strict(dir.path(), "whole.hex", "");
}

TEST(cli, strict_refuses_a_truncated_file) {
    temp_dir dir;
    const std::string whole = whole_hex_file();
    // Cut after line 25, as a copy interrupted at a line's end leaves it.
    std::size_t cut = 0;
    for (int line = 0; line < 25; ++line) cut = whole.find('\n', cut) + 1;
    write_file(dir / "cut.hex", whole.substr(0, cut));
    expect_strict(dir.path(), "cut.hex",
                  "25: no end-of-file record (:00000001FF) at the end: the file may be cut short");
    // Cut inside a line's checksum: the default mode does not read it, --strict does.
    write_file(dir / "cut_in_line.hex", whole.substr(0, cut + 42));
    expect_strict(dir.path(), "cut_in_line.hex",
                  "26: line too short: the checksum needs 2 digits after the data, found 1");
}

TEST(cli, strict_refuses_a_wrong_checksum) {
    temp_dir dir;
    std::string text = whole_hex_file();
    const std::size_t third = text.find(data_line(16, 32, 2));
    text[third + 9] = text[third + 9] == '0' ? '1' : '0';  // the first data digit of line 3
    write_file(dir / "flipped.hex", text);
    expect_strict(dir.path(), "flipped.hex", "3: wrong checksum: found 0x38, the record needs 0x28");
}

// Motorola S-records: the default mode reads them by the Intel HEX columns, as it reads any
// line, and --strict refuses them at their first line.
// Motorola S-records are named, in both modes, before anything is written: the default mode
// once made garbage of them with exit 0.
TEST(cli, motorola_s_records_are_named_in_both_modes) {
    if (!have_program("objcopy")) GTEST_SKIP() << "objcopy is not installed";
    temp_dir dir;
    std::string image;
    // The cast keeps the low 8 bits, so the values run through the byte range; 200 bytes are
    // enough for several S-records.
    for (int i = 0; i < 200; ++i) image += static_cast<char>(i * 7);
    write_file(dir / "image.bin", image);
    const tool_run made = run_program({"objcopy", "-I", "binary", "-O", "srec", "--srec-len=20",
                                       (dir / "image.bin").string(), (dir / "image.srec").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    // One call leaves the output name to be derived and the other names it, so that the listing
    // below can rule out both image.sim and x.sim.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"image.srec"},
                                                 std::vector<std::string>{"--strict", "image.srec", "x.sim"}})
        expect_failure(
            run_tool(args, {.cwd = dir.path()}),
            "ihex2sim: image.srec: is a Motorola S-record file, not Intel HEX; convert it to Intel HEX "
            "first (for example srec_cat image.srec -motorola -o image.hex -intel)");
    EXPECT_EQ(names_in(dir.path()), (names{"image.bin", "image.srec"}));
}

#if !defined(_WIN32)  // the variable is set through the shell
// The hex kernels, forced one by one (IHEX2SIM_KERNEL, read once by the run): the same bytes
// from each, in both modes, on text of every shape and longer than a read block, as the
// conversion in memory gives them.
TEST(cli, every_hex_kernel_writes_the_same_bytes) {
    temp_dir dir;
    const std::string round_again = mixed_hex_text(11, 700'000);
    const std::string once = mixed_hex_text(11, 700'000, placing::once);  // what --strict takes
    for (const bool strict : {false, true}) {
        // --strict refuses a byte written twice, so it needs the text made with placing::once; the
        // default mode gets the other one.
        const std::string& text = strict ? once : round_again;
        write_file(dir / "mixed.hex", text);
        const memory_conversion expected = convert_in_memory(text, 256 * 1024, 256 * 1024);
        ASSERT_TRUE(expected.ok);
        for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2}) {
            // Forcing a kernel that this machine lacks is a usage error, as the next test checks,
            // so such a kernel is passed over here.
            if (!kernel_runs_here(kernel)) continue;
            SCOPED_TRACE(std::string(kernel_name(kernel)) + (strict ? " --strict" : ""));
            // The file of the previous kernel is removed first. Otherwise a run that wrote nothing
            // could pass on the old bytes.
            fs::remove(dir / "mixed.sim");
            expect_silent_success(run_shell("IHEX2SIM_KERNEL=" + std::string(kernel_name(kernel)) +
                                                " exec \"$tool\" " + (strict ? "--strict " : "") +
                                                "mixed.hex",
                                            {.cwd = dir.path()}));
            // EXPECT_TRUE on the comparison and not EXPECT_EQ, which would print both large binary
            // strings on a mismatch.
            EXPECT_TRUE(read_file(dir / "mixed.sim") == expected.sim);
        }
    }
}

// A name that is no kernel's, or a kernel this build or processor lacks, is a usage error
// before any file is touched, never a silent fallback.
TEST(cli, an_unknown_or_missing_hex_kernel_is_a_usage_error) {
    struct kernel_case {
        std::string value;
        std::string message;
    };
    // Kernel names are matched exactly, so AVX2 in capitals is unknown. A variable that is set but
    // empty is an error as well, not the same as one that is unset.
    std::vector<kernel_case> cases = {
        {"fast", "unknown hex kernel 'fast' (avx2, sse2 or portable)"},
        {"AVX2", "unknown hex kernel 'AVX2' (avx2, sse2 or portable)"},
        {"", "unknown hex kernel '' (avx2, sse2 or portable)"},
    };
    // These rows depend on the machine: where both kernels run, none is added. The portable kernel
    // is not tried, as the test above covers it.
    for (const hex_kernel kernel : {hex_kernel::sse2, hex_kernel::avx2}) {
        if (!kernel_runs_here(kernel))
            cases.push_back({std::string(kernel_name(kernel)),
                             "the " + std::string(kernel_name(kernel)) +
                                 " hex kernel is not in this build or not supported by this processor"});
    }
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    for (const kernel_case& c : cases) {
        SCOPED_TRACE(c.value);
        expect_failure(
            run_shell("IHEX2SIM_KERNEL='" + c.value + "' exec \"$tool\" p.hex", {.cwd = dir.path()}), 2,
            "ihex2sim: IHEX2SIM_KERNEL: " + c.message);
        EXPECT_FALSE(fs::exists(dir / "p.sim"));
    }
}
#endif

// Golden files: each tests/golden/NAME.hex converts to the bytes listed in NAME.sim.txt.
TEST(cli, golden_files) {
    const fs::path golden = fs::path(IHEX2SIM_SOURCE_DIR) / "tests" / "golden";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(golden)) {
        if (entry.path().extension() != ".hex") continue;
        SCOPED_TRACE(entry.path().filename().string());
        temp_dir dir;
        // The output goes to a temporary directory, so the run leaves the source tree as it was.
        expect_silent_success(run_tool({entry.path().string(), (dir / "out.sim").string()}));
        fs::path expected = entry.path();
        expected.replace_extension(".sim.txt");
        // The listing is parsed to bytes and dumped again, so both sides have the same layout:
        // spacing in the golden file does not matter, and a mismatch is shown as readable hex.
        EXPECT_EQ(hex_dump(read_file(dir / "out.sim")), hex_dump(from_hex_dump(read_file(expected))));
        ++checked;
    }
    // Without this an empty golden directory would pass with nothing compared.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace ihex2sim::testing
