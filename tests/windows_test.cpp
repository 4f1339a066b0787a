// End to end on Windows (under Wine in CI): the built ihex2sim.exe on real files, with the
// names, devices, file attributes and standard streams that Windows has.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/interrupt_cleanup.hpp"
#include "app/sim_output.hpp"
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

// A named pipe as the SIM path: its other end gets the bytes, written in place.
TEST(windows, a_named_pipe_is_written_in_place) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    const std::string name = "\\\\.\\pipe\\ihex2sim-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE pipe = CreateNamedPipeW(utf8_path(name).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::string received;
    std::thread reader([&] {
        ConnectNamedPipe(pipe, nullptr);
        char block[4096];
        DWORD got = 0;
        while (ReadFile(pipe, block, sizeof block, &got, nullptr) != 0 && got > 0)
            received.append(block, got);
    });
    const tool_run run = run_tool({"p.hex", name}, {.cwd = dir.path()});
    // Had the tool not connected, this would end the reader's wait.
    const HANDLE late =
        CreateFileW(utf8_path(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
    reader.join();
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

// Another program holding the SIM file for a moment (a virus scanner, a flash tool) is waited
// out; the file is replaced once it lets go.
TEST(windows, a_sim_file_held_for_a_moment_is_replaced_after_it) {
    temp_dir dir;
    write_file(dir / "p.hex", overview_hex);
    write_file(dir / "p.sim", previous);
    const HANDLE held = CreateFileW((dir / "p.sim").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread holder([held] {
        Sleep(150);
        CloseHandle(held);
    });
    const tool_run run = run_tool({"p.hex"}, {.cwd = dir.path()});
    holder.join();
    expect_silent_success(run);
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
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
        tool_run first;
        std::thread other([&] { first = run_tool({"a.hex", "shared.sim"}, {.cwd = dir.path()}); });
        const tool_run second = run_tool({"b.hex", "shared.sim"}, {.cwd = dir.path()});
        other.join();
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

std::atomic<bool> event_seen{false};

BOOL WINAPI keep_running(DWORD) {
    event_seen = true;
    return TRUE;
}

// Ctrl-C while the temporary file exists removes it. The event is sent to this process, whose
// own handler, registered first and so asked last, keeps it running to look. Wine delivers
// console events only on a console and only within a process: .ci/run runs this case on one.
TEST(windows, ctrl_c_removes_the_temporary_file) {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0)
        GTEST_SKIP() << "needs a console; .ci/run runs this case on one";
    temp_dir dir;
    SetConsoleCtrlHandler(keep_running, TRUE);
    arm_interrupt_cleanup();
    opened_output opened = open_sim_output(utf8_name(dir / "p.sim"), {}, claim_standard_streams());
    ASSERT_TRUE(opened.status.ok) << opened.status.message;
    ASSERT_EQ(names_in(dir.path()).size(), 1u);  // the temporary file
    ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0);
    while (!event_seen) Sleep(10);
    // The clean-up holds interrupts off for good, as the process is meant to end: the file is
    // closed here without discard_sim_output, which would wait for them.
    CloseHandle(opened.output.handle);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace ihex2sim::testing
