// Failing writes, killed processes and racing runs: the SIM path holds the previous file or
// the complete new one, never a part, and the input is never written.
#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/case_table.hpp"
#include "tests/support/end_to_end.hpp"
#include "tests/support/sim_reader.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

struct input_snapshot {
    std::string bytes;
    fs::file_time_type modified;  // to the nanosecond where the file system keeps it so
};

input_snapshot snapshot(const fs::path& path) { return {read_file(path), fs::last_write_time(path)}; }

void expect_unchanged(const fs::path& path, const input_snapshot& before) {
    const input_snapshot now = snapshot(path);
    EXPECT_EQ(now.bytes, before.bytes);
    EXPECT_EQ(now.modified, before.modified);
}

std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = utf8_name(entry.path().filename());
        if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
}

#if !defined(_WIN32)
// A HEX text of `lines` 16-byte records with CRLF ends, the bytes taken from `salt`.
std::string hex_text(std::size_t lines, unsigned salt) {
    std::string text;
    text.reserve(lines * 45);
    char line[64];
    std::mt19937 random(salt);
    for (std::size_t i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, ":10%04X00", static_cast<unsigned>(i * 16 % 0x10000));
        text += line;
        for (int b = 0; b < 16; ++b) {
            std::snprintf(line, sizeof line, "%02X", static_cast<unsigned>(random() & 0xFF));
            text += line;
        }
        text += "00\r\n";
    }
    return text + ":00000001FF\r\n";
}

// Expects no temporary file in dir, and removes any, so that the next round starts clean.
void expect_no_temporary_file(const fs::path& dir) {
    const std::vector<std::string> left = temporary_files(dir);
    EXPECT_EQ(left, std::vector<std::string>{});
    for (const std::string& name : left) fs::remove(dir / name);
}

// A file-size limit (RLIMIT_FSIZE) as the tests set it, and as a shell's ulimit -f does, stops
// the writes part way: the previous file stays, and no temporary file.
TEST(faults, write_failing_part_way_leaves_previous_file) {
    for (const bool by_shell : {false, true}) {
        SCOPED_TRACE(by_shell ? "ulimit -f 64" : "a limit of 50000 bytes");
        temp_dir dir;
        write_file(dir / "big.hex", hex_text(5000, 1));
        write_file(dir / "big.sim", previous);
        const input_snapshot input = snapshot(dir / "big.hex");
        const tool_run run = by_shell ? run_shell("ulimit -f 64; \"$tool\" big.hex", {.cwd = dir.path()})
                                      : run_tool({"big.hex"}, {.cwd = dir.path(), .file_size_limit = 50000});
        expect_failure(run, "ihex2sim: big.sim: cannot write: file too large");
        EXPECT_EQ(read_file(dir / "big.sim"), previous);
        EXPECT_EQ(names_in(dir.path()), (names{"big.hex", "big.sim"}));
        expect_unchanged(dir / "big.hex", input);
    }
}
#endif

TEST(faults, input_gone_or_unreadable) {
    temp_dir dir;
    write_file(dir / "out.sim", previous);
    // Wine has no symbolic links: there the name stands for nothing at all.
    if (!on_windows) fs::create_symlink("nowhere.hex", dir / "dangling.hex");
    fs::create_directory(dir / "folder.hex");
    expect_unchanged(dir / "out.sim", snapshot(dir / "out.sim"));
    const tool_run dangling = run_tool({"dangling.hex", "out.sim"}, {.cwd = dir.path()});
    expect_failure(dangling,
                   "ihex2sim: dangling.hex: cannot open: " + system_words(system_fault::no_such_file));
    const tool_run folder = run_tool({"folder.hex", "out.sim"}, {.cwd = dir.path()});
    expect_failure(folder, "ihex2sim: folder.hex: cannot read: " + system_words(system_fault::is_directory));
    EXPECT_EQ(read_file(dir / "out.sim"), previous);
    EXPECT_TRUE(temporary_files(dir.path()).empty());
}

#if !defined(_WIN32)
// The complete SIM file of big.hex in dir.
std::string run_to_completion(const temp_dir& dir) {
    EXPECT_EQ(run_tool({"big.hex", "complete.sim"}, {.cwd = dir.path()}).status, 0);
    std::string sim = read_file(dir / "complete.sim");
    fs::remove(dir / "complete.sim");
    return sim;
}

// What a run ended at a given moment leaves in its directory.
enum class left {
    nothing,                       // no SIM file, no temporary file
    previous,                      // the previous SIM file alone
    complete,                      // the complete new SIM file alone
    previous_and_named_temporary,  // the previous SIM file, and the complete new one linked under a
                                   // temporary name, not yet renamed over it
    other,                         // anything else: a partial file, a stray temporary file
};

// A moment of a run: the system call, and its how-manieth, at which strace signals the run.
// SIGKILL ends the run before the call; any other signal lets the call run first, and a signal
// that the run holds (an interrupt) waits until the link and the rename are done.
struct moment_case : named_case {
    const char* calls;  // strace's list of calls (the rename is renameat2 on some systems)
    int when = 1;
    bool replacing = true;  // a previous SIM file exists
    left after_kill;        // SIGKILL
    left after_c_signal;    // signals 32 and 33, which the C library keeps and no one can hold
    left after_interrupt;   // SIGINT, SIGTERM, SIGHUP, SIGQUIT
};

class signal_at_a_moment : public ::testing::TestWithParam<moment_case> {};

// What is left in dir, from the SIM file and the temporary files; other: anything else, as a
// partial file.
left what_is_left(const fs::path& dir, const std::string& complete) {
    const std::vector<std::string> temporary = temporary_files(dir);
    if (!fs::exists(dir / "big.sim")) return temporary.empty() ? left::nothing : left::other;
    const std::string sim = read_file(dir / "big.sim");
    if (temporary.empty())
        return sim == previous ? left::previous : sim == complete ? left::complete : left::other;
    const std::string prefix = ".big.sim.tmp-";
    const bool named_as_documented =
        temporary[0].rfind(prefix, 0) == 0 && temporary[0].size() == prefix.size() + 6;
    return temporary.size() == 1 && sim == previous && named_as_documented &&
                   read_file(dir / temporary[0]) == complete
               ? left::previous_and_named_temporary
               : left::other;
}

// Each signal at the moment, on the tests' file system and on tmpfs, which both make unnamed
// temporary files: the outcome of each is the one the moment allows, never a partial file.
TEST_P(signal_at_a_moment, leaves_what_that_moment_allows) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    const moment_case& c = GetParam();
    std::vector<fs::path> places{fs::temp_directory_path()};
    if (fs::is_directory("/dev/shm")) places.emplace_back("/dev/shm");
    struct signal_kind {
        const char* name;  // as strace takes it
        int number;
        left expected;
    };
    const signal_kind signals[] = {
        {"SIGKILL", SIGKILL, c.after_kill},
        {"32", 32, c.after_c_signal},
        {"33", 33, c.after_c_signal},
        {"SIGINT", SIGINT, c.after_interrupt},
        {"SIGTERM", SIGTERM, c.after_interrupt},
        {"SIGHUP", SIGHUP, c.after_interrupt},
        {"SIGQUIT", SIGQUIT, c.after_interrupt},
    };
    for (const fs::path& place : places) {
        temp_dir dir(place);
        write_file(dir / "big.hex", hex_text(60000, 2));  // 2.7 MB of HEX: several writes of SIM bytes
        const input_snapshot input = snapshot(dir / "big.hex");
        const std::string complete = run_to_completion(dir);
        for (const signal_kind& signal : signals) {
            // qemu's own C library takes signal 33 for itself: the program never sees it.
            if (under_an_emulator && signal.number == 33) continue;
            const std::string injection =
                std::string(c.calls) + ":signal=" + signal.name + ":when=" + std::to_string(c.when);
            SCOPED_TRACE(place.string() + ", " + injection);
            if (c.replacing) write_file(dir / "big.sim", previous);
            const tool_run run =
                run_shell("ulimit -c 0; " + exec_strace + "-e inject=" + injection + " \"$tool\" big.hex",
                          {.cwd = dir.path()});
            // exit_group ends the process before a signal that lets it run can.
            const bool exits = signal.number != SIGKILL && std::string_view(c.calls) == "exit_group";
            EXPECT_EQ(run.status, exits ? 0 : 128 + signal.number) << run.err;
            EXPECT_EQ(what_is_left(dir.path(), complete), signal.expected);
            for (const std::string& name : temporary_files(dir.path())) fs::remove(dir / name);
            fs::remove(dir / "big.sim");
        }
        expect_unchanged(dir / "big.hex", input);
    }
}

INSTANTIATE_TEST_SUITE_P(
    faults, signal_at_a_moment,
    ::testing::Values(
        // Replacing a file: its access ACL is read before the temporary file is made.
        moment_case{"before_the_temporary_file", "fgetxattr", 1, true, left::previous, left::previous,
                    left::previous},
        moment_case{"while_writing", "write", 3, true, left::previous, left::previous, left::previous},
        // The first linkat only asks whether the unnamed file can be linked; the second links it.
        moment_case{"at_the_link", "linkat", 2, true, left::previous, left::previous_and_named_temporary,
                    left::complete},
        moment_case{"at_the_rename", "renameat,renameat2", 1, true, left::previous_and_named_temporary,
                    left::complete, left::complete},
        moment_case{"at_the_exit", "exit_group", 1, true, left::complete, left::complete, left::complete},
        // A new file: its directory is looked at before the temporary file is made, and the
        // link gives it its name.
        moment_case{"new_file_before_the_temporary_file", "statx", 1, false, left::nothing, left::nothing,
                    left::nothing},
        moment_case{"new_file_while_writing", "write", 3, false, left::nothing, left::nothing, left::nothing},
        moment_case{"new_file_at_the_link", "linkat", 2, false, left::nothing, left::complete,
                    left::complete},
        moment_case{"new_file_at_the_exit", "exit_group", 1, false, left::complete, left::complete,
                    left::complete}),
    case_name<moment_case>);

// A signal that ends a process, delivered at each system call the run makes, at its first,
// second and third call:
// strace makes the moment exact, where a timed kill would hit it once in a thousand runs.
TEST(faults, a_signal_at_any_system_call_leaves_no_temporary_file) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    write_file(dir / "big.hex", hex_text(20000, 8));
    const std::string complete = run_to_completion(dir);
    int ended_by_signal = 0;
    for (const char* call : {"rt_sigaction", "rt_sigprocmask", "openat", "fchown", "fchmod", "fgetxattr",
                             "write", "close", "linkat", "renameat", "renameat2", "unlinkat"}) {
        for (const char* signal_name :
             {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGALRM", "SIGXCPU", "SIGPIPE"}) {
            for (int when = 1; when <= 3; ++when) {
                const std::string injection =
                    std::string(call) + ":signal=" + signal_name + ":when=" + std::to_string(when);
                SCOPED_TRACE(injection);
                write_file(dir / "big.sim", previous);
                const tool_run run =
                    run_shell("ulimit -c 0; " + exec_strace + "-e inject=" + injection + " \"$tool\" big.hex",
                              {.cwd = dir.path()});
                const std::string now = read_file(dir / "big.sim");
                EXPECT_TRUE(now == previous || now == complete) << now.size() << " bytes";
                EXPECT_TRUE(run.status == 0 || run.status > 128) << run.status << " " << run.err;
                ended_by_signal += run.status > 128;
                expect_no_temporary_file(dir.path());
            }
        }
    }
    EXPECT_GT(ended_by_signal, 0);
}

// A signal the caller ignores (nohup, trap '') stays ignored: the run completes.
TEST(faults, an_ignored_signal_stays_ignored) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    write_file(dir / "big.hex", hex_text(20000, 9));
    const std::string complete = run_to_completion(dir);
    for (const char* signal_name : {"INT", "TERM", "HUP", "QUIT"}) {
        SCOPED_TRACE(signal_name);
        write_file(dir / "big.sim", previous);
        const tool_run run =
            run_shell(std::string("trap '' ") + signal_name + "; " + exec_strace +
                          "-e inject=write:signal=SIG" + signal_name + ":when=1 \"$tool\" big.hex",
                      {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(dir / "big.sim"), complete);
    }
}

// Another user watching a directory (argument 1) with inotify opens every temporary file as
// its name appears, for reading and writing or for writing alone (argument 2: "rw" or "w"),
// and counts the opens that succeed. It says "ready" once watching, and its count at a file
// named "stop".
const std::string inotify_racer = R"(
import ctypes, os, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(0)
IN_CREATE, IN_MOVED_TO = 0x100, 0x80
if libc.inotify_add_watch(fd, sys.argv[1].encode(), IN_CREATE | IN_MOVED_TO) < 0: sys.exit(3)
print("ready", flush=True)
wins = 0
while True:
    events = os.read(fd, 65536)
    at = 0
    while at < len(events):
        _, _, _, size = struct.unpack_from("iIII", events, at)
        name = events[at + 16:at + 16 + size].rstrip(b"\0").decode()
        at += 16 + size
        if name == "stop":
            print(wins, flush=True)
            sys.exit(0)
        if ".tmp-" not in name: continue
        for flags in (os.O_RDONLY, os.O_WRONLY) if sys.argv[2] == "rw" else (os.O_WRONLY,):
            try:
                os.close(os.open(os.path.join(sys.argv[1], name), flags | os.O_NONBLOCK))
                wins += 1
            except OSError:
                pass
)";

// Whoever may list the directory never opens the temporary file of a run replacing a file
// with more than the final file's rights: neither another user when the SIM file is 0600, nor
// a member of a setgid directory's group, for writing, under umask 002 (the final file is
// 0644). 300 runs each, against a watcher that opens each temporary file at once.
TEST(faults, no_one_else_opens_the_temporary_file) {
    if (!running_as_root()) GTEST_SKIP() << "another user's watcher needs root";
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "the watcher needs /usr/bin/python3";
    struct race_case {
        std::string setup;  // in the test's directory, making work/x.sim
        std::string who;    // the watcher's setpriv arguments, and what it tries
    };
    const std::vector<race_case> cases = {
        {"mkdir work; echo old > work/x.sim; chmod 600 work/x.sim",
         "--reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 racer.py work rw"},
        {"mkdir work; chgrp 65534 work; chmod 2775 work; echo old > work/x.sim; chgrp 65534 work/x.sim; "
         "chmod 644 work/x.sim; umask 002",
         "--reuid=65533 --regid=65534 --clear-groups /usr/bin/python3 racer.py work w"},
    };
    for (const race_case& c : cases) {
        SCOPED_TRACE(c.setup);
        temp_dir dir;
        fs::permissions(dir.path(), fs::perms::all);
        write_file(dir / "p.hex", hex_text(2000, 12));
        write_file(dir / "racer.py", inotify_racer);
        fs::permissions(dir / "p.hex", fs::perms::all);
        fs::permissions(dir / "racer.py", fs::perms::all);
        const tool_run run = run_shell(
            // The watcher's output is read through a copy of its descriptor: bash closes its
            // own once the coprocess has ended, which the watcher may do before the last read.
            c.setup + "; coproc racer { exec setpriv " + c.who +
                "; }\n"
                "exec 5<&\"${racer[0]}\"\n"
                "read -r -t 30 ready <&5 && [ \"$ready\" = ready ] || exit 3\n"
                "for round in $(seq 300); do \"$tool\" p.hex work/x.sim || exit 4; done\n"
                "touch work/stop; read -r -t 30 wins <&5; echo \"wins $wins\"; ls -A work",
            {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "wins 0\nstop\nx.sim\n");
    }
}

TEST(faults, two_runs_on_one_sim_path_give_one_complete_output) {
    temp_dir dir;
    write_file(dir / "a.hex", hex_text(100000, 4));
    write_file(dir / "b.hex", hex_text(100000, 5));
    ASSERT_EQ(run_tool({"a.hex", "a.sim"}, {.cwd = dir.path()}).status, 0);
    ASSERT_EQ(run_tool({"b.hex", "b.sim"}, {.cwd = dir.path()}).status, 0);
    const std::string from_a = read_file(dir / "a.sim");
    const std::string from_b = read_file(dir / "b.sim");
    for (int round = 0; round < 10; ++round) {
        const pid_t first = start_tool({"a.hex", "shared.sim"}, dir.path());
        const pid_t second = start_tool({"b.hex", "shared.sim"}, dir.path());
        int status_first = 0;
        int status_second = 0;
        waitpid(first, &status_first, 0);
        waitpid(second, &status_second, 0);
        EXPECT_EQ(status_first, 0);
        EXPECT_EQ(status_second, 0);
        const std::string now = read_file(dir / "shared.sim");
        ASSERT_TRUE(now == from_a || now == from_b) << "round " << round;
    }
    EXPECT_TRUE(temporary_files(dir.path()).empty());
}
// One failed system call, which the next one does not repeat (ENOSPC once, EIO at a block
// boundary, EINTR), at each system call of a run, each occurrence: a run that ends with 0 has
// written the complete file with the mode a clean run gives it; any other leaves the previous
// file or the complete new one, never a part and no temporary file, with one line on standard
// error for status 1. Both programs, each with both kinds of temporary file: the unnamed one,
// and the named one that a kernel without O_TMPFILE (it refuses it with EISDIR) leaves.
struct traced_program {
    std::string name;  // as its messages begin
    std::string binary;
    std::string input;   // in the test's directory
    std::string output;  // in the test's directory, replaced
};

struct traced_call {
    std::string name;
    bool the_programs = false;  // made once the program opened its input, not by the loader
};

// The system calls of the run that strace wrote to trace, in order.
std::vector<traced_call> calls_in(const fs::path& trace, const std::string& input) {
    std::vector<traced_call> calls;
    bool started = false;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t open = line.find('(');
        if (open == std::string::npos || line[0] == '+' || line[0] == '-') continue;
        started =
            started || (line.starts_with("openat(") && line.find("\"" + input + "\"") != std::string::npos);
        calls.push_back({line.substr(0, open), started});
    }
    return calls;
}

// The how-manieth openat of the trace made an unnamed temporary file (0: none did).
int unnamed_file_open(const fs::path& trace) {
    int openats = 0;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("openat(")) continue;
        ++openats;
        if (line.find("O_TMPFILE") != std::string::npos) return openats;
    }
    return 0;
}

// The how-manieth close of the trace closed the named temporary file (0: none did).
int named_file_close(const fs::path& trace) {
    int closes = 0;
    std::string opened;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        if (opened.empty() && line.starts_with("openat(") && line.find(".tmp-") != std::string::npos)
            opened = "close(" + line.substr(line.rfind("= ") + 2) + ")";
        if (!line.starts_with("close(")) continue;
        ++closes;
        if (!opened.empty() && line.starts_with(opened)) return closes;
    }
    return 0;
}

// The program on its input under strace, with the injections given, its calls in trace.txt.
// `shell`: what the shell does first (a trap, a umask).
tool_run traced_run(const fs::path& dir, const traced_program& program, const std::string& injections,
                    const std::string& shell = "") {
    // LeakSanitizer cannot work under ptrace: a sanitized build's leak check is left out here.
    return run_shell(shell + "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; " +
                         "ulimit -c 0; exec strace -qq -o trace.txt " + injections + " '" + program.binary +
                         "' " + program.input + " " + program.output,
                     {.cwd = dir});
}

void expect_a_failed_call_once_is_never_a_false_success(const traced_program& program,
                                                        const std::string& input, bool named) {
    temp_dir dir;
    write_file(dir / program.input, input);
    write_file(dir / program.output, previous);
    ASSERT_EQ(traced_run(dir.path(), program, "").status, 0);
    // The unnamed file's openat, refused as a kernel without O_TMPFILE refuses it.
    std::string kind;
    if (named) {
        const int unnamed = unnamed_file_open(dir / "trace.txt");
        ASSERT_NE(unnamed, 0) << "no unnamed temporary file was tried";
        kind = "-e inject=openat:error=EISDIR:when=" + std::to_string(unnamed) + " ";
    }
    write_file(dir / program.output, previous);
    const tool_run clean = traced_run(dir.path(), program, kind);
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_EQ(clean.err, "");
    const std::string complete = read_file(dir / program.output);
    const fs::perms mode = fs::status(dir / program.output).permissions();
    if (named) {
        ASSERT_NE(read_file(dir / "trace.txt").find("." + program.output + ".tmp-"), std::string::npos)
            << "the named temporary file was not used";
    }
    // A write can fail as late as the close of the file (a full disk over NFS): that is a failure.
    if (named) {
        const int close = named_file_close(dir / "trace.txt");
        ASSERT_NE(close, 0) << "the named temporary file was not closed";
        write_file(dir / program.output, previous);
        expect_failure(
            traced_run(dir.path(), program, kind + "-e inject=close:error=EIO:when=" + std::to_string(close)),
            program.name + ": " + program.output + ": cannot write: input/output error");
        EXPECT_EQ(read_file(dir / program.output), previous);
        EXPECT_TRUE(temporary_files(dir.path()).empty());
    }
    std::map<std::string, int> seen;
    for (const traced_call& call : calls_in(dir / "trace.txt", program.input)) {
        const int when = ++seen[call.name];
        if (call.name == "execve" || (named && call.name == "openat")) continue;
        std::vector<std::string> errors{"EIO"};
        if (call.name == "write") errors.push_back("ENOSPC");
        if (call.the_programs && (call.name == "read" || call.name == "write")) errors.push_back("EINTR");
        if (call.the_programs && call.name == "linkat") errors.push_back("EPERM");
        for (const std::string& error : errors) {
            const std::string injection = call.name + ":error=" + error + ":when=" + std::to_string(when);
            SCOPED_TRACE(std::string(named ? "named, " : "unnamed, ") + injection);
            write_file(dir / program.output, previous);
            const tool_run run = traced_run(dir.path(), program, kind + "-e inject=" + injection);
            const std::string now = read_file(dir / program.output);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(temporary_files(dir.path()).empty());
            for (const std::string& name : temporary_files(dir.path())) fs::remove(dir / name);
            // An interrupted read or write is made again; a link the descriptor may not make
            // is made through procfs.
            if (error == "EINTR" || error == "EPERM") {
                EXPECT_EQ(run.status, 0) << run.err;
            }
            if (run.status == 0) {
                EXPECT_EQ(now.size(), complete.size());
                EXPECT_TRUE(now == complete);
                EXPECT_EQ(fs::status(dir / program.output).permissions(), mode);
                continue;
            }
            EXPECT_TRUE(now == previous || now == complete) << now.size() << " bytes";
            if (run.status == 1) {
                EXPECT_TRUE(run.err.starts_with(program.name + ": ")) << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
                EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
            }
        }
    }
}

const traced_program traced_ihex2sim{"ihex2sim", IHEX2SIM_BINARY, "big.hex", "big.sim"};
const traced_program traced_sim2ihex{"sim2ihex", SIM2IHEX_BINARY, "big.sim", "big.hex"};

TEST(faults, a_failed_call_once_is_never_a_false_success) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    if (under_an_emulator) GTEST_SKIP() << "strace sees the emulator's system calls, not the program's";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime makes system calls of its own that are not the program's";
#endif
    const std::string hex = hex_text(60000, 12);  // 2.7 MB: reads and writes of several blocks
    temp_dir dir;
    write_file(dir / "big.hex", hex);
    ASSERT_EQ(run_tool({"big.hex", "big.sim"}, {.cwd = dir.path()}).status, 0);
    const std::string sim = read_file(dir / "big.sim");
    for (const bool named : {false, true}) {
        expect_a_failed_call_once_is_never_a_false_success(traced_ihex2sim, hex, named);
        expect_a_failed_call_once_is_never_a_false_success(traced_sim2ihex, sim, named);
    }
}

// Whether the run that strace traced made a named temporary file.
bool made_a_named_temporary_file(const fs::path& trace) {
    return read_file(trace).find(".tmp-") != std::string::npos &&
           read_file(trace).find("O_CREAT|O_EXCL") != std::string::npos;
}

// The strace words that make the run of program in dir take the named temporary file, as on a
// kernel without O_TMPFILE (which refuses it with EISDIR).
std::string named_temporary_forced(const fs::path& dir, const traced_program& program) {
    EXPECT_EQ(traced_run(dir, program, "").status, 0);
    const int unnamed = unnamed_file_open(dir / "trace.txt");
    EXPECT_NE(unnamed, 0) << "no unnamed temporary file was tried";
    return "-e inject=openat:error=EISDIR:when=" + std::to_string(unnamed) + " ";
}

// With the named temporary file, as a kernel without O_TMPFILE leaves it: each signal that
// ends a run, delivered while it writes, leaves the previous file (or nothing, for a new one)
// and no temporary file, and the run ends by that signal; a signal the caller ignores (nohup)
// stays ignored; SIGKILL, which nothing can handle, leaves a temporary file that only its owner
// may read.
TEST(faults, a_signal_removes_the_named_temporary_file) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    if (under_an_emulator) GTEST_SKIP() << "strace sees the emulator's system calls, not the program's";
    temp_dir dir;
    write_file(dir / "big.hex", hex_text(60000, 13));
    write_file(dir / "big.sim", previous);
    const std::string named_replacing = named_temporary_forced(dir.path(), traced_ihex2sim);
    const std::string complete = read_file(dir / "big.sim");
    fs::remove(dir / "big.sim");
    const std::string named_new = named_temporary_forced(dir.path(), traced_ihex2sim);
    for (const bool replacing : {true, false}) {
        const std::string& named = replacing ? named_replacing : named_new;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, 64}) {
            const std::string injection = "-e inject=write:signal=" + std::to_string(signal) + ":when=3";
            SCOPED_TRACE(injection + (replacing ? ", replacing" : ", a new file"));
            if (replacing) write_file(dir / "big.sim", previous);
            const tool_run run = traced_run(dir.path(), traced_ihex2sim, named + injection);
            EXPECT_TRUE(made_a_named_temporary_file(dir / "trace.txt"));
            EXPECT_EQ(run.status, 128 + signal) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(temporary_files(dir.path()).empty());
            EXPECT_EQ(names_in(dir.path()), replacing ? (names{"big.hex", "big.sim", "trace.txt"})
                                                      : (names{"big.hex", "trace.txt"}));
            if (replacing) {
                EXPECT_EQ(read_file(dir / "big.sim"), previous);
            }
            for (const std::string& name : temporary_files(dir.path())) fs::remove(dir / name);
            fs::remove(dir / "big.sim");
        }
    }
    write_file(dir / "big.sim", previous);
    const tool_run ignored =
        traced_run(dir.path(), traced_ihex2sim, named_replacing + "-e inject=write:signal=SIGHUP:when=1",
                   "trap '' HUP; ");
    EXPECT_TRUE(made_a_named_temporary_file(dir / "trace.txt"));
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(read_file(dir / "big.sim"), complete);
    const tool_run killed =
        traced_run(dir.path(), traced_ihex2sim, named_replacing + "-e inject=write:signal=SIGKILL:when=3");
    EXPECT_TRUE(made_a_named_temporary_file(dir / "trace.txt"));
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    const std::vector<std::string> left = temporary_files(dir.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::status(dir / left[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(dir / "big.sim"), complete);
}

// A new file gets the mode the umask leaves of 0666, with either kind of temporary file.
TEST(faults, a_new_file_gets_what_the_umask_leaves_with_either_temporary_file) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    if (under_an_emulator) GTEST_SKIP() << "strace sees the emulator's system calls, not the program's";
    temp_dir dir;
    write_file(dir / "big.hex", hex_text(100, 14));
    const std::string named = named_temporary_forced(dir.path(), traced_ihex2sim);
    for (const std::string& kind : {std::string(), named}) {
        for (const auto& [mask, mode] :
             {std::pair{"000", 0666}, std::pair{"027", 0640}, std::pair{"077", 0600}}) {
            SCOPED_TRACE(std::string(kind.empty() ? "unnamed" : "named") + ", umask " + mask);
            fs::remove(dir / "big.sim");
            const tool_run run =
                traced_run(dir.path(), traced_ihex2sim, kind, std::string("umask ") + mask + "; ");
            EXPECT_EQ(run.status, 0) << run.err;
            struct stat status {};
            ASSERT_EQ(stat((dir / "big.sim").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(mode));
        }
    }
}

#else
// The cases above that Windows has too run there; these need what only POSIX has.
TEST(faults, posix_only_cases) {
    GTEST_SKIP() << "signals, SIGKILL, strace, waitpid and file-size limits are POSIX's";
}
#endif

}  // namespace
}  // namespace ihex2sim::testing
