// --split against what a hostile caller can do: a SIMFILE that names a directory, a HEX file
// rewritten between the passes that read it, and a limit of open files below what the windows
// need. End to end, on the built binary and real files.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_table.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

const std::string eof_line = ":00000001FF\n";

// 16 bytes of value at 0x0010 in each of `count` windows from `first_window` on.
std::string windows_hex(unsigned first_window, unsigned count, unsigned value) {
    std::string text;
    for (unsigned window = first_window; window < first_window + count; ++window)
        text += hex_record(0x04, 0, std::string{static_cast<char>(window >> 8), static_cast<char>(window)}) +
                "\n" + data_line(16, 0x0010, value) + "\n";
    return text + eof_line;
}

struct directory_case : named_case {
    std::string simname;
};

class split_directory_table : public ::testing::TestWithParam<directory_case> {};

// A name that stands for a directory, by its form or by what stands there, is refused as
// single-file mode refuses it, before anything is made; no file appears anywhere.
TEST_P(split_directory_table, is_refused_before_anything_is_made) {
    const directory_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "fw.hex", windows_hex(0, 2, 0));
    fs::create_directory(dir / "x.d");
    expect_failure(run_tool({"--split", "fw.hex", c.simname}, {.cwd = dir.path()}),
                   "ihex2sim: " + c.simname + ": cannot create: " + system_words(system_fault::is_directory) +
                       "; --split makes its files' names from a SIM file's: name one in that directory "
                       "(DIR/fw.sim)");
    EXPECT_EQ(names_in(dir.path()), (names{"fw.hex", "x.d"}));
    EXPECT_EQ(names_in(dir / "x.d"), names{});
}

// A '\\' ends a directory's name only on Windows: elsewhere it is a character of the name.
const directory_case directory_cases[] = {
    {"working_directory_with_slash", "./"},    {"working_directory", "."},    {"parent", "x.d/.."},
    {"directory_with_slash", "x.d/"},          {"existing_directory", "x.d"}, {"directory_dot", "x.d/."},
    {"absent_directory_with_slash", "new.d/"},
#if defined(_WIN32)
    {"directory_with_backslash", "x.d\\"},
#endif
};

INSTANTIATE_TEST_SUITE_P(split, split_directory_table, ::testing::ValuesIn(directory_cases),
                         case_name<directory_case>);

// A SIMFILE that stands for no file to make names from is refused before anything is made:
// a HEX file named there (`--split *.hex` in a folder of two) as single-file mode refuses to
// replace it, and a device or a FIFO (POSIX), which --split would otherwise make names beside.
TEST(split, a_sim_file_name_that_is_no_sim_file_is_refused) {
    temp_dir dir;
    write_file(dir / "a.hex", windows_hex(0, 2, 0));
    write_file(dir / "b.hex", windows_hex(0, 1, 1));
    std::vector<std::pair<std::string, std::string>> refused{
        {"b.hex",
         "is an Intel HEX file, not a SIM file; not replacing it; to convert each file: " +
             std::string(on_windows
                             ? "for %f in (\"*.hex\") do ihex2sim --split -- \"%~f\", or in PowerShell "
                               "Get-ChildItem '*.hex' | ForEach-Object { ihex2sim --split -- $_.FullName }"
                             : "for f in *.hex; do ihex2sim --split -- \"$f\"; done")}};
#if !defined(_WIN32)
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    refused.emplace_back("fifo",
                         "is a FIFO, not a SIM file; --split makes its files' names from a SIM "
                         "file's: name one (fw.sim)");
    if (running_as_root()) {
        ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        refused.emplace_back("null",
                             "is a character device, not a SIM file; --split makes its files' names "
                             "from a SIM file's: name one (fw.sim)");
    }
#endif
    const names before = names_in(dir.path());
    for (const auto& [simname, words] : refused)
        expect_failure(run_tool({"--split", "a.hex", simname}, {.cwd = dir.path()}),
                       "ihex2sim: " + simname + ": " + words);
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(read_file(dir / "b.hex"), windows_hex(0, 1, 1));
    // A SIM file there, or any other file, only names the files.
    write_file(dir / "fw.sim", std::string("\x01\x00\x00\x00", 4));
    expect_silent_success(run_tool({"--split", "a.hex", "fw.sim"}, {.cwd = dir.path()}));
    EXPECT_TRUE(fs::exists(dir / "fw-00010000.sim"));
}

#if !defined(_WIN32)
// Binary data on a pipe is refused from its start, as single-file mode refuses it, before the
// pipe is copied to the temporary folder (which here does not exist: a copy would fail there).
TEST(split, a_binary_file_on_a_pipe_is_refused_before_it_is_copied) {
    temp_dir dir;
    write_file(dir / "zeros.bin", std::string(4096, '\0'));
    const tool_run run =
        run_shell("cat zeros.bin | TMPDIR=\"$PWD/absent\" \"$tool\" --split - out.sim", {.cwd = dir.path()});
    expect_failure(run,
                   "ihex2sim: (standard input): is binary data, not Intel HEX text; for a raw memory "
                   "image make Intel HEX with objcopy -I binary -O ihex FILE FILE.hex");
    EXPECT_EQ(names_in(dir.path()), names{"zeros.bin"});
}

// '\\' is an ordinary character of a file name on POSIX systems: the names are made as single-file
// mode writes such a name (Windows takes it for a separator: the directory table's row).
TEST(split, a_backslash_in_the_sim_file_name) {
    temp_dir dir;
    write_file(dir / "fw.hex", windows_hex(0, 2, 0));
    expect_silent_success(run_tool({"--split", "fw.hex", "zz\\"}, {.cwd = dir.path()}));
    expect_silent_success(run_tool({"--split", "fw.hex", "a.d\\fw"}, {.cwd = dir.path()}));
    EXPECT_EQ(names_in(dir.path()),
              (names{"a-00000000.d\\fw", "a-00010000.d\\fw", "fw.hex", "zz\\-00000000", "zz\\-00010000"}));
}
#endif

TEST(split, a_sim_file_in_a_directory_is_made_there) {
    temp_dir dir;
    write_file(dir / "fw.hex", windows_hex(0, 2, 0));
    fs::create_directory(dir / "x.d");
    expect_silent_success(run_tool({"--split", "fw.hex", "x.d/fw.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(names_in(dir / "x.d"), (names{"fw-00000000.sim", "fw-00010000.sim"}));
}

#if !defined(_WIN32)
// The refusal of 256 windows under a hard limit of `limit` open files: the files needed, which
// count those the run holds open already, at least `at_least`; the hard limit named.
void expect_descriptor_refusal(const tool_run& run, unsigned limit, unsigned at_least) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::regex words(
        "ihex2sim: fw\\.hex: --split holds its 256 files open until all are written and needs "
        "([0-9]+) open files with those open now, but the limit is " +
        std::to_string(limit) + " \\(the hard limit is " + std::to_string(limit) +
        "\\); raise it \\(ulimit -n \\1\\) or convert some windows with --window\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_match(run.err, found, words)) << run.err;
    EXPECT_GE(std::stoul(found[1].str()), at_least);
}

struct rewrite_case : named_case {
    int stopped_at;           // the lseek of the run at which it is stopped and the file rewritten
    unsigned first_window;    // the rewritten file's windows, four from here
    bool converts_new_image;  // stopped before the first read: the rewritten file converts
};

class split_rewrite_table : public ::testing::TestWithParam<rewrite_case> {};

// The run is stopped at one of its seeks (strace delivers SIGSTOP there, and says so in its
// log), the HEX file rewritten in place meanwhile, and the run let go on. Rewritten before the
// first read, the new file converts; after, the run fails and leaves nothing new, and the
// earlier file as it was.
TEST_P(split_rewrite_table, fails_and_writes_nothing) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    if (under_an_emulator) GTEST_SKIP() << "a stop at an exact system call needs the program itself";
    const rewrite_case& c = GetParam();
    temp_dir dir;
    write_file(dir / "other.hex", windows_hex(c.first_window, 4, 0x22));
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        write_file(dir / "in.hex", windows_hex(0, 4, 0x11));
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().starts_with("o-")) fs::remove(entry.path());
        write_file(dir / "o-00010000.sim", previous);
        fs::remove(dir / "trace.log");
        const tool_run run = run_shell(
            "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
            "strace -qq -o trace.log -e trace=lseek -e inject=lseek:signal=SIGSTOP:when=" +
                std::to_string(c.stopped_at) +
                " \"$tool\" --split in.hex o.sim & tracer=$!\n"
                "for i in $(seq 6000); do grep -q 'stopped by SIGSTOP' trace.log 2>/dev/null && break; sleep "
                "0.01; done\n"
                "cat other.hex > in.hex\n"
                "kill -CONT $(cat /proc/$tracer/task/$tracer/children)\n"
                "wait $tracer\n",
            {.cwd = dir.path()});
        if (c.converts_new_image) {
            expect_silent_success(run);
            EXPECT_EQ(names_in(dir.path()),
                      (names{"in.hex", "o-00010000.sim", "o-00400000.sim", "o-00410000.sim", "o-00420000.sim",
                             "o-00430000.sim", "other.hex", "trace.log"}));
            continue;
        }
        expect_failure(run,
                       "ihex2sim: in.hex: changed while it was read; nothing written (run again once "
                       "it is complete)");
        EXPECT_EQ(names_in(dir.path()), (names{"in.hex", "o-00010000.sim", "other.hex", "trace.log"}));
        EXPECT_EQ(read_file(dir / "o-00010000.sim"), previous);
    }
}

// The run's seeks: the first finds where the file stands, before the survey reads it; each
// later one goes back there for a window.
INSTANTIATE_TEST_SUITE_P(split, split_rewrite_table,
                         ::testing::Values(rewrite_case{"before_the_survey", 1, 0x40, true},
                                           rewrite_case{"after_the_survey_other_windows", 2, 0x40, false},
                                           rewrite_case{"after_the_first_window_same_windows_and_size", 3, 0,
                                                        false},
                                           rewrite_case{"before_the_last_window", 5, 0, false}),
                         case_name<rewrite_case>);

// Every window's file stays open until all are written: one descriptor each, the folder shared,
// so 256 windows fit a limit of 300 open files; a soft limit below what they need is raised
// where the hard limit allows, and a hard one refuses the run before anything is made.
TEST(split, the_open_files_of_256_windows) {
    if (under_an_emulator) GTEST_SKIP() << "the emulator holds open files of its own";
    temp_dir dir;
    write_file(dir / "fw.hex", windows_hex(0, 256, 0));
    expect_silent_success(run_shell("ulimit -n 300 && \"$tool\" --split fw.hex a.sim", {.cwd = dir.path()}));
    expect_silent_success(run_shell("ulimit -S -n 100 && ulimit -H -n 400 && \"$tool\" --split fw.hex b.sim",
                                    {.cwd = dir.path()}));
    const names made = names_in(dir.path());
    EXPECT_EQ(made.size(), 1u + 2 * 256u);
    EXPECT_EQ(made.back(), "fw.hex");
    expect_descriptor_refusal(
        run_shell("ulimit -n 200 && \"$tool\" --split fw.hex c.sim", {.cwd = dir.path()}), 200, 256 + 3);
    EXPECT_EQ(names_in(dir.path()), made);
}

// Descriptors the run inherits open (a make jobserver's, an IDE's) take room below the limit
// too: 120 of them and 256 windows need more than a soft limit of 300, which is raised where
// the hard limit allows; where it does not, the hard limit is named.
TEST(split, descriptors_inherited_open_are_counted) {
    if (under_an_emulator) GTEST_SKIP() << "the emulator holds open files of its own";
    temp_dir dir;
    write_file(dir / "fw.hex", windows_hex(0, 256, 0));
    const std::string inherit = "for fd in $(seq 10 129); do eval \"exec $fd</dev/null\"; done; ";
    expect_silent_success(
        run_shell("ulimit -S -n 300 && ulimit -H -n 1000 && " + inherit + "\"$tool\" --split fw.hex a.sim",
                  {.cwd = dir.path()}));
    EXPECT_EQ(names_in(dir.path()).size(), 1u + 256u);
    expect_descriptor_refusal(
        run_shell("ulimit -n 300 && " + inherit + "\"$tool\" --split fw.hex b.sim", {.cwd = dir.path()}), 300,
        256 + 120 + 3);
    EXPECT_EQ(names_in(dir.path()).size(), 1u + 256u);
}
#endif

}  // namespace
}  // namespace ihex2sim::testing
