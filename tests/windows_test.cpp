// End to end on Windows (under Wine in CI): the built ihex2sim.exe on real files, with the
// names, devices, file attributes and standard streams that Windows has.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/system/platform.hpp"
#include "app/system/windows/windows_files.hpp"
#include "tests/support/case_table.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

// The directory's full path as the tool is given it: with the drive letter and backslashes.
std::string windows_path(const fs::path& path) { return utf8_name(fs::absolute(path).make_preferred()); }

DWORD attributes_of(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(windows, standard_output_and_input_carry_bytes_as_they_are) {
    temp_dir dir;
    // Data bytes 0A, 0D 0A and 1A at address 0A0D: text mode would change each of them.
    const std::string hex = ":040A0D000A0D0A1AC0\r\n:00000001FF\r\n";
    const std::string sim = from_hex_dump("00 07 42 0A 0D 0A 0D 0A 1A FF FF FF 00 00");
    write_file(dir / "p.hex", hex);
    const tool_run to_stdout = run_tool({"p.hex", "-"}, {.cwd = dir.path()});
    EXPECT_EQ(to_stdout.status, 0);
    EXPECT_EQ(hex_dump(to_stdout.out), hex_dump(sim));
    EXPECT_EQ(to_stdout.err, "");
    // Standard input is read in binary too: the program's own text rules drop the CRs and stop
    // at a Ctrl-Z.
    write_file(dir / "dos.hex", hex + "\x1a:0300000002003BC0\r\n");
    const tool_run both = run_tool({"-"}, {.stdin_path = dir / "dos.hex"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(hex_dump(both.out), hex_dump(sim));
    EXPECT_EQ(names_in(dir.path()), (names{"dos.hex", "p.hex"}));
}

// Each case: the HEX file made at `hex` (relative to the test's directory), the arguments, and
// where the SIM file must appear. "%dir%" stands for the directory's full Windows path, "%drive%"
// for its drive ("C:").
struct path_case : named_case {
    std::string hex;
    std::vector<std::string> args;
    std::string sim;
};

std::string expanded(std::string text, const fs::path& dir) {
    const std::string full = windows_path(dir);
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"%dir%", full}, {"%drive%", full.substr(0, 2)}})
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), value);
    return text;
}

class windows_paths : public ::testing::TestWithParam<path_case> {};

TEST_P(windows_paths, convert_to_the_named_place) {
    const path_case& c = GetParam();
    temp_dir dir;
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "名前");
    write_file(dir / c.hex, overview_hex);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expanded(arg, dir.path()));
    expect_silent_success(run_tool(args, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / c.sim), overview_sim);
    // Nothing else was made: no temporary file anywhere, no stray file of another name.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    names, windows_paths,
    ::testing::Values(
        path_case{"unicode_name", "名前.hex", {"名前.hex"}, "名前.sim"},
        path_case{"unicode_outside_the_bmp", "sub/🔧 tool.hex", {"sub\\🔧 tool.hex"}, "sub/🔧 tool.sim"},
        path_case{
            "unicode_directory", "名前/fw.hex", {"名前\\fw.hex", "名前\\ファーム.sim"}, "名前/ファーム.sim"},
        path_case{"backslash_path", "sub/p.hex", {"sub\\p.hex"}, "sub/p.sim"},
        path_case{"backslash_output", "p.hex", {"p.hex", "sub\\out.sim"}, "sub/out.sim"},
        path_case{"dots_in_directory_names", "sub/p.hex", {"sub\\..\\sub\\p.hex"}, "sub/p.sim"},
        path_case{"drive_letter_path", "sub/p.hex", {"%dir%\\sub\\p.hex"}, "sub/p.sim"},
        path_case{"drive_letter_output", "p.hex", {"p.hex", "%dir%\\sub\\q.sim"}, "sub/q.sim"},
        path_case{"drive_relative_names", "p.hex", {"%drive%p.hex"}, "p.sim"},
        path_case{"drive_relative_output", "p.hex", {"p.hex", "%drive%sub\\r.sim"}, "sub/r.sim"},
        path_case{"long_path_form", "sub/p.hex", {"\\\\?\\%dir%\\sub\\p.hex"}, "sub/p.sim"},
        path_case{"forward_slashes", "sub/p.hex", {"%dir%/sub/p.hex", "%dir%/sub/s.sim"}, "sub/s.sim"}),
    case_name<path_case>);

TEST(windows, replacing_an_existing_file_keeps_its_attributes) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    write_file(dir / "p.sim", previous);
    ASSERT_NE(SetFileAttributesW((dir / "p.sim").c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
    expect_silent_success(run_tool({"p.hex"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    EXPECT_NE(attributes_of(dir / "p.sim") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
}

TEST(windows, a_read_only_sim_file_is_not_replaced) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    write_file(dir / "p.sim", previous);
    ASSERT_NE(SetFileAttributesW((dir / "p.sim").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    expect_failure(run_tool({"p.hex"}, {.cwd = dir.path()}),
                   "ihex2sim: p.sim: cannot open: " + system_words(system_fault::access_denied));
    EXPECT_EQ(read_file(dir / "p.sim"), previous);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
    SetFileAttributesW((dir / "p.sim").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(windows, the_null_device_is_written_in_place) {
    for (const char* device : {"NUL", "nul", "sub\\NUL", "\\\\.\\NUL"}) {
        SCOPED_TRACE(device);
        temp_dir dir;
        fs::create_directory(dir / "sub");
        write_file(dir / "p.hex", overview_hex);
        expect_silent_success(run_tool({"p.hex", device}, {.cwd = dir.path()}));
        EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "sub"}));
        EXPECT_TRUE(fs::is_empty(dir / "sub"));
    }
}

// Connects to the named pipe, and lets go at once, on every way out of its scope: had the tool
// not connected (it failed to start, or ended first), that ends a wait for it on the other
// side, so that the thread waiting can be joined.
struct pipe_connected_at_exit {
    const std::string& name;
    DWORD rights;
    ~pipe_connected_at_exit() {
        const HANDLE late =
            CreateFileW(utf8_path(name).c_str(), rights, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
    }
};

// A named pipe as the SIM path: its other end gets the bytes, written in place.
TEST(windows, a_named_pipe_is_written_in_place) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    const std::string name = "\\\\.\\pipe\\ihex2sim-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(utf8_path(name).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::future<std::string> reader = std::async(std::launch::async, [&] {
        ConnectNamedPipe(pipe, nullptr);
        std::string received;
        char block[4096];
        DWORD got = 0;
        while (ReadFile(pipe, block, sizeof block, &got, nullptr) != 0 && got > 0)
            received.append(block, got);
        return received;
    });
    tool_run run;
    {
        const pipe_connected_at_exit unblocked{name, GENERIC_WRITE};
        run = run_tool({"p.hex", name}, {.cwd = dir.path()});
    }
    const std::string received = reader.get();
    expect_silent_success(run);
    CloseHandle(pipe);
    EXPECT_EQ(hex_dump(received), hex_dump(overview_sim));
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex"}));
}

TEST(windows, the_input_is_refused_as_output_by_any_spelling) {
    temp_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "p.hex", overview_hex);
    fs::create_hard_link(dir / "p.hex", dir / "sub" / "hard.sim");
    for (const std::string& spelling :
         {std::string("P.HEX"), std::string(".\\p.hex"), std::string("sub\\..\\p.hex"),
          std::string("sub/../P.hex"), windows_path(dir / "p.hex"), "\\\\?\\" + windows_path(dir / "p.hex"),
          std::string("sub\\hard.sim")}) {
        SCOPED_TRACE(spelling);
        expect_failure(run_tool({"p.hex", spelling}, {.cwd = dir.path()}),
                       "ihex2sim: " + spelling + ": is the input file; not overwriting it");
    }
    // Standard input that is the HEX file, and the HEX file named as the SIM file.
    expect_failure(run_tool({"-", "p.hex"}, {.cwd = dir.path(), .stdin_path = dir / "p.hex"}),
                   "ihex2sim: p.hex: is the input file; not overwriting it");
    EXPECT_EQ(read_file(dir / "p.hex"), overview_hex);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "sub"}));
}

TEST(windows, a_directory_is_neither_input_nor_output) {
    temp_dir dir;
    fs::create_directory(dir / "d.hex");
    write_file(dir / "p.hex", overview_hex);
    const std::string reason = system_words(system_fault::is_directory);
    expect_failure(run_tool({"d.hex"}, {.cwd = dir.path()}), "ihex2sim: d.hex: cannot read: " + reason);
    expect_failure(run_tool({"p.hex", "d.hex"}, {.cwd = dir.path()}),
                   "ihex2sim: d.hex: cannot create: " + reason);
    EXPECT_EQ(names_in(dir.path()), (names{"d.hex", "p.hex"}));
}

TEST(windows, two_runs_on_one_sim_path_give_one_complete_output) {
    temp_dir dir;
    std::string a;
    std::string b;
    for (int i = 0; i < 20000; ++i) {
        a += data_line(16, 0) + "\r\n";
        b += data_line(16, 0, 0xF0) + "\r\n";
    }
    write_file(dir / "a.hex", a);
    write_file(dir / "b.hex", b);
    ASSERT_EQ(run_tool({"a.hex", "a.sim"}, {.cwd = dir.path()}).status, 0);
    ASSERT_EQ(run_tool({"b.hex", "b.sim"}, {.cwd = dir.path()}).status, 0);
    const std::string from_a = read_file(dir / "a.sim");
    const std::string from_b = read_file(dir / "b.sim");
    for (int round = 0; round < 5; ++round) {
        // The future waits for its run on every way out, a failure to start the other included:
        // no run is left behind to hold CTest's output open.
        std::future<tool_run> other = std::async(std::launch::async, [&] {
            return run_tool({"a.hex", "shared.sim"}, {.cwd = dir.path()});
        });
        const tool_run second = run_tool({"b.hex", "shared.sim"}, {.cwd = dir.path()});
        const tool_run first = other.get();
        expect_silent_success(first);
        expect_silent_success(second);
        const std::string now = read_file(dir / "shared.sim");
        ASSERT_TRUE(now == from_a || now == from_b) << "round " << round;
    }
    names left = names_in(dir.path());
    // Wine's ReplaceFileW moves the old file aside to a backup of its own, which it leaves behind
    // when another run replaces the file at the same moment; Windows replaces in one step.
    if (under_wine())
        std::erase_if(
            left, [](const std::string& name) { return name.starts_with("rf") && name.ends_with(".tmp"); });
    EXPECT_EQ(left, (names{"a.hex", "a.sim", "b.hex", "b.sim", "shared.sim"}));
}

TEST(windows, long_path_names_are_taken_as_they_stand) {
    temp_dir dir;
    fs::create_directory(dir / "x");
    write_file(dir / "fw.hex", overview_hex);
    const std::string full = "\\\\?\\" + windows_path(dir.path());
    // Without the prefix, the trailing dot and the ".." would be resolved away: fw.hex and
    // up.sim beside it.
    const std::string dotted = full + "\\fw.hex.";
    expect_failure(run_tool({dotted, "fw.sim"}, {.cwd = dir.path()}),
                   "ihex2sim: " + dotted + ": cannot open: " + system_words(system_fault::no_such_file));
    const std::string up = full + "\\x\\..\\up.sim";
    const tool_run through_dots = run_tool({"fw.hex", up}, {.cwd = dir.path()});
    EXPECT_EQ(through_dots.status, 1);
    EXPECT_TRUE(through_dots.err.starts_with("ihex2sim: " + up + ": cannot ")) << through_dots.err;
    EXPECT_EQ(names_in(dir.path()), (names{"fw.hex", "x"}));
    EXPECT_TRUE(fs::is_empty(dir / "x"));
}

// ED A0 80 and ED B0 80 stand for the lone surrogates U+D800 and U+DC00 on the command line.
// Made valid, U+D800 would become U+FFFD: the name of the file beside it.
TEST(windows, a_lone_surrogate_in_an_argument_is_refused) {
    temp_dir dir;
    write_file(dir / "fw\xEF\xBF\xBD.hex", overview_hex);
    for (const std::string& arg : {std::string("fw\xED\xA0\x80.hex"), std::string("\xED\xB0\x80"),
                                   std::string("fw.hex\xED\xA0\x80")}) {
        SCOPED_TRACE(hex_dump(arg));
        expect_failure(run_tool({arg}, {.cwd = dir.path()}),
                       "ihex2sim: " + shown_name(arg) +
                           ": holds a lone UTF-16 surrogate, which no name in UTF-8 can stand for");
    }
    EXPECT_EQ(shown_name("fw\xED\xA0\x80.hex"), "fw\\xed\\xa0\\x80.hex");
    EXPECT_EQ(names_in(dir.path()), (names{"fw\xEF\xBF\xBD.hex"}));
}

// The first drive letter that names no drive.
std::string absent_drive() {
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Q'; letter <= 'Y'; ++letter)
        if ((drives & (1u << (letter - 'A'))) == 0) return std::string(1, letter) + ":";
    return {};
}

TEST(windows, an_absent_device_or_drive_is_named_as_what_is_missing) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    const std::string drive = absent_drive();
    ASSERT_FALSE(drive.empty());
    const std::string no_device = ": cannot open the device: " + system_words(system_fault::no_such_file);
    const std::string no_drive = error_text(ERROR_INVALID_DRIVE);
    for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"p.hex", "PRN"}, "PRN" + no_device},
             {{"p.hex", "COM9"}, "COM9" + no_device},
             {{"p.hex", drive + "\\x.sim"}, drive + "\\x.sim: cannot create: " + no_drive},
             {{"p.hex", "\\\\?\\" + drive + "\\x.sim"},
              "\\\\?\\" + drive + "\\x.sim: cannot create: " + no_drive},
             {{drive + "\\x.hex"}, drive + "\\x.hex: cannot open: " + no_drive}}) {
        SCOPED_TRACE(args.back());
        expect_failure(run_tool(args, {.cwd = dir.path()}), "ihex2sim: " + line);
    }
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex"}));
}

// cmd and PowerShell pass `*.hex` on as it is typed; the tool does not expand it either.
TEST(windows, an_unexpanded_wildcard_says_how_to_convert_each_file) {
    temp_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "a.hex", overview_hex);
    write_file(dir / "b.hex", overview_hex);
    write_file(dir / "sub" / "c.hex", overview_hex);
    // The set quoted, so that folders and names with spaces work, and the options kept.
    const auto hint = [](const std::string& pattern, const std::string& options) {
        return "ihex2sim: " + pattern +
               ": no such file; cmd and PowerShell do not expand wildcards: convert each file with for %f in "
               "(\"" +
               pattern + "\") do ihex2sim " + options + "-- \"%~f\", or in PowerShell Get-ChildItem '" +
               pattern + "' | ForEach-Object { ihex2sim " + options + "-- $_.FullName }";
    };
    for (const std::string pattern : {"*.hex", "sub\\?.hex", "my fw*.hex"}) {
        SCOPED_TRACE(pattern);
        expect_failure(run_tool({pattern}, {.cwd = dir.path()}), hint(pattern, ""));
        expect_failure(run_tool({pattern, "b.hex"}, {.cwd = dir.path()}), hint(pattern, ""));
        expect_failure(run_tool({"--strict", pattern}, {.cwd = dir.path()}), hint(pattern, "--strict "));
    }
    EXPECT_EQ(read_file(dir / "b.hex"), overview_hex);
    EXPECT_EQ(names_in(dir.path()), (names{"a.hex", "b.hex", "sub"}));
}

// The hint names the program that was run: the command to type for each file.
TEST(windows, sim2ihex_names_itself_in_the_wildcard_hint) {
    temp_dir dir;
    write_file(dir / "a.sim", overview_sim);
    write_file(dir / "b.sim", overview_sim);
    expect_failure(
        run_sim2ihex({"*.sim"}, {.cwd = dir.path()}),
        "sim2ihex: *.sim: no such file; cmd and PowerShell do not expand wildcards: convert each "
        "file with for %f in (\"*.sim\") do sim2ihex -- \"%~f\", or in PowerShell Get-ChildItem '*.sim' | "
        "ForEach-Object { sim2ihex -- $_.FullName }");
    EXPECT_EQ(names_in(dir.path()), (names{"a.sim", "b.sim"}));
}

// No file system of Windows takes a file name of more than 255 UTF-16 units: refused before
// converting, with the reason, by both tools; one of 255 is written.
TEST(windows, a_file_name_too_long_for_the_system_is_refused_before_converting) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    write_file(dir / "p.sim", overview_sim);
    const std::string too_long = std::string(252, 'b') + ".sim";
    const std::string reason = ": cannot open: " + error_text(ERROR_FILENAME_EXCED_RANGE);
    expect_failure(run_tool({"p.hex", too_long}, {.cwd = dir.path()}), "ihex2sim: " + too_long + reason);
    expect_failure(run_sim2ihex({"p.sim", too_long}, {.cwd = dir.path()}), "sim2ihex: " + too_long + reason);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
    const std::string longest = std::string(251, 'b') + ".sim";
    expect_silent_success(run_tool({"p.hex", longest}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / longest), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{longest, "p.hex", "p.sim"}));
}

TEST(windows, help_and_version_to_a_closed_standard_output_fail) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const tool_run run = run_tool({option}, {.stdout_closed = true});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.starts_with("ihex2sim: (standard output): cannot write: ")) << run.err;
    }
}

// On NTFS "x.sim:part" is a stream of x.sim; its temporary file would be a stream of a new file
// ".x.sim", left behind. Refused before anything is made, the "\\?\" form too.
TEST(windows, a_stream_of_a_file_is_refused_as_the_sim_file) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    write_file(dir / "x.sim", previous);
    const std::string reason = ": cannot create: " + error_text(ERROR_INVALID_NAME);
    for (const std::string& name : {std::string("x.sim:part"), std::string("new.sim:part"),
                                    "\\\\?\\" + windows_path(dir / "x.sim") + ":part"}) {
        SCOPED_TRACE(name);
        expect_failure(run_tool({"p.hex", name}, {.cwd = dir.path()}), "ihex2sim: " + name + reason);
    }
    EXPECT_EQ(read_file(dir / "x.sim"), previous);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "x.sim"}));
}

// A console for the cases that need one (Ctrl-C, console buffers): the terminal's, or where the
// test has none it can use (under CTest) one of its own, made once. Under Wine a process started
// without a terminal has a console that delivers no events, and a console made a second time
// in a process lets Ctrl-C end the process itself. Ctrl-C goes to every process on the
// console: on a terminal shared with other programs, run that case alone. The standard
// handles stay the test's.
bool on_a_console() {
    static const bool ready = [] {
        DWORD mode = 0;
        if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0) return true;
        const std::array<DWORD, 3> streams{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        std::array<HANDLE, 3> handles{};
        for (std::size_t i = 0; i < streams.size(); ++i) handles[i] = GetStdHandle(streams[i]);
        FreeConsole();
        const bool made = AllocConsole() != 0;
        for (std::size_t i = 0; i < streams.size(); ++i) SetStdHandle(streams[i], handles[i]);
        return made;
    }();
    return ready;
}

// Written as UTF-16: bytes of UTF-8 would show in the console's code page (fÃ¯rmwÃ¤re).
TEST(windows, diagnostics_on_a_console_show_every_character) {
    ASSERT_TRUE(on_a_console());
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE console =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    std::wstring shown(400, L' ');
    DWORD got = 0;
    if (ReadConsoleOutputCharacterW(console, shown.data(), 1, {0, 0}, &got) == 0)
        GTEST_SKIP() << "Wine's console without a terminal keeps no text; .ci/run runs this case on one";
    temp_dir dir;
    const std::string name = "fïrmwäre Ω.hex";
    const tool_run run = run_tool({name}, {.cwd = dir.path(), .stderr_handle = console});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    ASSERT_NE(
        ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()), {0, 0}, &got), 0)
        << GetLastError();
    CloseHandle(console);
    shown.resize(shown.find_last_not_of(L' ', got) + 1);
    EXPECT_EQ(utf8(shown),
              "ihex2sim: " + name + ": cannot open: " + system_words(system_fault::no_such_file));
}

// A run whose HEX input is a pipe that the test writes: it stands still, its temporary file
// made, until the test writes more or closes the pipe.
class fed_run {
public:
    explicit fed_run(const temp_dir& dir)
        : name_("\\\\.\\pipe\\ihex2sim-fed-" + std::to_string(GetCurrentProcessId())),
          pipe_(CreateNamedPipeW(utf8_path(name_).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                 1, 65536, 0, 0, nullptr)) {
        if (pipe_ == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW failed");
        runner_ = std::async(std::launch::async, [this, &dir] {
            // Ends the wait for a reader below, had the tool ended (or failed to start) before it
            // opened the pipe.
            const pipe_connected_at_exit unblocked{name_, GENERIC_READ};
            return run_tool({name_, "p.sim"}, {.cwd = dir.path()});
        });
        ConnectNamedPipe(pipe_, nullptr);
    }
    ~fed_run() {
        if (!runner_.valid()) return;
        CloseHandle(pipe_);
        runner_.wait();
    }
    fed_run(const fed_run&) = delete;
    fed_run& operator=(const fed_run&) = delete;

    bool write(const std::string& bytes) {
        DWORD written = 0;
        return WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
               written == bytes.size();
    }
    // The tool's process, for the rights asked (0 where the tool is not running).
    HANDLE open_tool(DWORD rights) const {
        ULONG id = 0;
        return GetNamedPipeClientProcessId(pipe_, &id) != 0 ? OpenProcess(rights, FALSE, id) : nullptr;
    }
    tool_run finish() {
        CloseHandle(pipe_);
        return runner_.get();
    }

private:
    std::string name_;
    HANDLE pipe_;
    std::future<tool_run> runner_;
};

// Another program holding the SIM file for a moment (a virus scanner, a flash tool) is waited
// out; the file is replaced once it lets go. The run has its HEX input open (the pipe
// connected) before the hold begins to count, so that the hold meets a running tool, not one
// still starting; the tool opens the SIM file next, before it reads the input, and waits about a
// second for it. The hold lasts a third of that wait: the tool must still be running when it is
// let go (one that did not wait would have ended with "being used by another process"), and
// must not have made its temporary file.
TEST(windows, a_sim_file_held_for_a_moment_is_replaced_after_it) {
    temp_dir dir;
    write_file(dir / "p.sim", previous);
    const HANDLE held = CreateFileW((dir / "p.sim").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    fed_run run(dir);
    const HANDLE tool = run.open_tool(SYNCHRONIZE);
    ASSERT_NE(tool, nullptr);
    const DWORD waited = WaitForSingleObject(tool, 300);
    CloseHandle(tool);
    EXPECT_EQ(waited, WAIT_TIMEOUT) << "the run ended while the SIM file was held";
    // Held, the SIM file cannot have been opened for writing: no temporary file yet.
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim"}));
    CloseHandle(held);
    EXPECT_TRUE(run.write(overview_hex));
    expect_silent_success(run.finish());
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"p.sim"}));
}

// Polls, for up to 30 seconds, until the names in dir are as wanted.
bool names_become(const fs::path& dir, const std::function<bool(const names&)>& wanted) {
    for (int poll = 0; poll < 3000; ++poll) {
        if (wanted(names_in(dir))) return true;
        Sleep(10);
    }
    return false;
}

bool one_temporary_file(const names& found) {
    return found.size() == 1 && found[0].starts_with(".p.sim.tmp-");
}

// The run stopped by `stop` (given its process) while its temporary file exists: it ends with
// `status` and leaves no file behind.
void expect_stopped_without_a_trace(const std::function<void(HANDLE)>& stop, DWORD status) {
    temp_dir dir;
    fed_run run(dir);
    ASSERT_TRUE(run.write(data_line(16, 0) + "\r\n"));
    ASSERT_TRUE(names_become(dir.path(), one_temporary_file)) << "no temporary file appeared";
    // The run marks its temporary file for deletion just after it makes it, and reads its input
    // only then: once it has taken more than the pipe holds, the mark is there. (A stop between
    // the two would leave the file, which no run can prevent.)
    std::string more;
    for (unsigned line = 0; line < 4000; ++line) more += data_line(16, line * 16 % 0x10000) + "\r\n";
    ASSERT_TRUE(run.write(more));
    const HANDLE tool = run.open_tool(SYNCHRONIZE | PROCESS_TERMINATE);
    ASSERT_NE(tool, nullptr);
    stop(tool);
    const DWORD waited = WaitForSingleObject(tool, 30000);
    CloseHandle(tool);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the run did not end";
    const tool_run ended = run.finish();
    EXPECT_EQ(static_cast<DWORD>(ended.status), status);
    EXPECT_EQ(ended.err, "");
    EXPECT_TRUE(names_become(dir.path(), [](const names& found) { return found.empty(); }))
        << names_in(dir.path()).size() << " file(s) left";
}

// Task Manager's "End task", a CI job's time-out: nothing of the run can react.
TEST(windows, a_killed_run_leaves_no_temporary_file) {
    expect_stopped_without_a_trace([](HANDLE tool) { TerminateProcess(tool, 9); }, 9);
}

BOOL WINAPI keep_running(DWORD) { return TRUE; }

// Ctrl-C goes to every process on the console: this one's own handler keeps it running.
TEST(windows, ctrl_c_removes_the_temporary_file_and_ends_as_interrupted) {
    ASSERT_TRUE(on_a_console());
    SetConsoleCtrlHandler(keep_running, TRUE);
    expect_stopped_without_a_trace([](HANDLE) { ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0); },
                                   STATUS_CONTROL_C_EXIT);
}

}  // namespace
}  // namespace ihex2sim::testing
