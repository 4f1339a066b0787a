// End to end, Linux: what stands at the output path when a run replaces it, and what the run
// must not do to it: another user's file in a shared directory, a FIFO swapped for a file, a
// file of mode 0000, a file in use (a running program, a read lease), files other runs put in
// place meanwhile, a close that fails once the file is in place.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

// Either program on its own kind of input: ihex2sim p.hex, sim2ihex p.sim (the overview's SIM
// bytes), each writing `output` in dir.
struct program_case {
    std::string name;
    bool sim2ihex;
};

const program_case both_programs[] = {{"ihex2sim", false}, {"sim2ihex", true}};

tool_run run_program_on(const program_case& program, const hex_dir& dir, const std::string& output,
                        const tool_options& options) {
    if (!program.sim2ihex) return run_tool({"p.hex", output}, options);
    write_file(dir / "p.sim", overview_sim);
    return run_sim2ihex({"p.sim", output}, options);
}

std::string mode_of(const fs::path& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? std::to_string(status.st_mode & 07777) : "none";
}

// The kernel's protected_regular rule, whatever the system's setting (0 here): in a sticky
// directory anyone may write to, a file owned by neither the caller nor the directory's owner
// is not replaced, not even by root, who would otherwise keep the planter's owner and mode
// 0666 on root's output. The caller's own file and the directory owner's are replaced.
TEST(replace, another_users_file_in_a_shared_directory_is_not_replaced) {
    if (!running_as_root()) GTEST_SKIP() << "files of another user need root";
    for (const program_case& program : both_programs) {
        SCOPED_TRACE(program.name);
        hex_dir dir;
        fs::create_directory(dir / "shared");
        fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
        struct owner_case {
            std::string name;
            uid_t file_owner;
            uid_t directory_owner;
            bool replaced;
        };
        const owner_case cases[] = {
            {"planted", 65533, 0, false},
            {"planted_in_a_users_directory", 65533, 65534, false},
            {"the_callers_own", 0, 65534, true},
            {"the_directory_owners", 65534, 65534, true},
        };
        for (const owner_case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_EQ(chown((dir / "shared").c_str(), c.directory_owner, 0), 0);
            const fs::path planted = dir / "shared" / "x.out";
            write_file(planted, previous);
            ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
            ASSERT_EQ(chown(planted.c_str(), c.file_owner, c.file_owner), 0);
            const tool_run run = run_program_on(program, dir, "shared/x.out", {.cwd = dir.path()});
            if (c.replaced) {
                expect_silent_success(run);
                EXPECT_NE(read_file(planted), previous);
            } else {
                expect_failure(run, program.name +
                                        ": shared/x.out: will not replace another user's file in a shared "
                                        "directory: permission denied");
                EXPECT_EQ(read_file(planted), previous);
            }
            EXPECT_EQ(names_in(dir / "shared"), (names{"x.out"}));
            fs::remove(planted);
        }
        // A hard link planted there to a file of the planter's elsewhere: the same file.
        ASSERT_EQ(chown((dir / "shared").c_str(), 0, 0), 0);
        write_file(dir / "theirs", previous);
        ASSERT_EQ(chown((dir / "theirs").c_str(), 65533, 65533), 0);
        fs::create_hard_link(dir / "theirs", dir / "shared" / "x.out");
        expect_failure(run_program_on(program, dir, "shared/x.out", {.cwd = dir.path()}),
                       program.name +
                           ": shared/x.out: will not replace another user's file in a shared directory: "
                           "permission denied");
        EXPECT_EQ(read_file(dir / "theirs"), previous);
        EXPECT_EQ(fs::hard_link_count(dir / "theirs"), 2u);
    }
}

// A file of mode 0000 keeps it, as with cp and sed -i, through an unnamed temporary file and
// through a named one (O_TMPFILE refused, as strace makes it here).
TEST(replace, a_file_of_mode_0000_keeps_it) {
    if (!running_as_root()) GTEST_SKIP() << "only root may replace a file of mode 0000";
    for (const program_case& program : both_programs) {
        SCOPED_TRACE(program.name);
        hex_dir dir;
        write_file(dir / "x.out", previous);
        ASSERT_EQ(chmod((dir / "x.out").c_str(), 0), 0);
        expect_silent_success(run_program_on(program, dir, "x.out", {.cwd = dir.path()}));
        EXPECT_NE(read_file(dir / "x.out"), previous);
        EXPECT_EQ(mode_of(dir / "x.out"), "0");
        if (!have_program("strace")) continue;
        write_file(dir / "y.out", previous);
        ASSERT_EQ(chmod((dir / "y.out").c_str(), 0), 0);
        const std::string command = program.sim2ihex ? "\"$SIM2IHEX\" p.sim" : "\"$tool\" p.hex";
        const tool_run named = run_shell(
            exec_strace.substr(0, exec_strace.find("exec ")) + "SIM2IHEX=" + SIM2IHEX_BINARY +
                "\ncp -p y.out probe.out" + "\nn=$(strace -qq -e trace=openat " + command +
                " probe.out 2>&1 | grep -n O_TMPFILE | cut -d: -f1); rm -f probe.out; [ -n \"$n\" ] || exit "
                "9\n"
                "strace -qq -o trace.txt -e trace=openat -e inject=openat:error=EOPNOTSUPP:when=$n " +
                command + " y.out || exit $?\ngrep -q O_EXCL trace.txt && rm trace.txt",
            {.cwd = dir.path()});
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_NE(read_file(dir / "y.out"), previous);
        EXPECT_EQ(mode_of(dir / "y.out"), "0");
        const names left =
            program.sim2ihex ? names{"p.hex", "p.sim", "x.out", "y.out"} : names{"p.hex", "x.out", "y.out"};
        EXPECT_EQ(names_in(dir.path()), left);
    }
}

// A file in use is replaced as sed -i, install and mv replace it: the run never opens it for
// writing, so a program being run from it is no obstacle ("text file busy") and a read lease
// on it is not broken ("resource temporarily unavailable"). The holder is a Python process that
// runs the program while it holds the file.
TEST(replace, a_file_in_use_is_replaced_without_opening_it_for_writing) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "the holder needs /usr/bin/python3";
    struct holder_case {
        std::string name;
        std::string hold;     // Python statements that hold x.sim
        std::string kept;     // a Python expression: whether the hold outlived the run
        std::string release;  // Python statements that end the hold
    };
    const holder_case cases[] = {
        {"a_running_program",
         "shutil.copy('/bin/sleep', 'x.sim'); os.chmod('x.sim', 0o755); "
         "held = subprocess.Popen(['./x.sim', '60'])",
         "held.poll() is None", "held.kill(); held.wait()"},
        {"a_read_lease",
         "signal.signal(signal.SIGIO, signal.SIG_IGN); held = os.open('x.sim', os.O_RDONLY); "
         "fcntl.fcntl(held, fcntl.F_SETLEASE, fcntl.F_RDLCK)",
         "fcntl.fcntl(held, fcntl.F_GETLEASE) == fcntl.F_RDLCK", "os.close(held)"},
    };
    for (const holder_case& c : cases) {
        SCOPED_TRACE(c.name);
        hex_dir dir;
        write_file(dir / "x.sim", previous);
        write_file(dir / "holder.py", "import fcntl, os, shutil, signal, subprocess, sys\n" + c.hold +
                                          "\nrun = subprocess.run(sys.argv[1:])\nkept = " + c.kept + "\n" +
                                          c.release + "\nsys.exit(run.returncode if kept else 9)\n");
        expect_silent_success(run_program(
            {"/usr/bin/python3", "holder.py", IHEX2SIM_BINARY, "p.hex", "x.sim"}, {.cwd = dir.path()}));
        EXPECT_EQ(read_file(dir / "x.sim"), overview_sim);
        EXPECT_EQ(names_in(dir.path()), (names{"holder.py", "p.hex", "x.sim"}));
    }
}

// Runs `ihex2sim p.hex x.sim` in dir under strace, stopped at each of its first statx calls
// (the first is the look at x.sim's directory after the walk, before x.sim is opened; the
// second the look at the opened file), runs the k-th of `changes` at the k-th stop and lets it
// go on; a run that stops fewer times ends as it would. strace's own log says when the run has
// stopped.
tool_run run_with_changes_after_the_walk(const fs::path& dir, const std::vector<std::string>& changes) {
    std::string script = exec_strace.substr(0, exec_strace.find("exec ")) +
                         "log=$(mktemp)\n"
                         "strace -q -o \"$log\" -e trace=statx -e inject=statx:signal=SIGSTOP:when=1.." +
                         std::to_string(changes.size()) +
                         " \"$tool\" p.hex x.sim & tracer=$!\n"
                         "stops=0\n"
                         "stopped() { for i in $(seq 1000); do\n"
                         "  [ \"$(grep -c 'stopped by SIGSTOP' \"$log\")\" -gt $stops ] && return 0\n"
                         "  grep -q '^+++' \"$log\" && return 1; sleep 0.01; done; return 1; }\n";
    for (const std::string& change : changes)
        script += "stopped && { stops=$((stops + 1)); " + change + "; kill -CONT $(pgrep -P $tracer); }\n";
    return run_shell(script + "wait $tracer; status=$?; rm -f \"$log\"; exit $status", {.cwd = dir});
}

// Other runs that put their files in place while this one looks at the SIM path, as 100 runs
// at once on one SIM name do, are no fault however often they do: the file that stands there
// when the run opens it is the one replaced, and the last rename wins.
TEST(replace, files_other_runs_put_in_place_meanwhile_are_no_fault) {
    if (!have_program("strace") || !have_program("pgrep")) GTEST_SKIP() << "strace or pgrep is not installed";
    if (under_an_emulator) GTEST_SKIP() << "a stop at an exact system call needs the program itself";
    hex_dir dir;
    write_file(dir / "x.sim", previous);
    std::vector<std::string> changes;
    for (int other = 0; other < 6; ++other) {
        write_file(dir / ("other" + std::to_string(other)), previous);
        changes.push_back("mv other" + std::to_string(other) + " x.sim");
    }
    const tool_run run = run_with_changes_after_the_walk(dir.path(), changes);
    expect_silent_success(run);
    EXPECT_EQ(read_file(dir / "x.sim"), overview_sim);
}

// 100 runs at once on one SIM name, a few times over: every run succeeds and the file is one
// complete output.
TEST(replace, a_hundred_runs_at_once_on_one_name_all_succeed) {
    hex_dir dir;
    std::string text;
    for (int line = 0; line < 2000; ++line) text += example_line + "\n";
    write_file(dir / "big.hex", text + ":00000001FF\n");
    ASSERT_EQ(run_tool({"big.hex", "expected.sim"}, {.cwd = dir.path()}).status, 0);
    const tool_run run = run_shell(
        "for round in 1 2 3 4 5; do\n"
        "  for i in $(seq 100); do \"$tool\" big.hex x.sim 2>> errors.txt || echo \"exit $?\" >> errors.txt "
        "& done\n"
        "  wait; cmp expected.sim x.sim || exit 9\n"
        "done; cat errors.txt",
        {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(names_in(dir.path()), (names{"big.hex", "errors.txt", "expected.sim", "p.hex", "x.sim"}));
}

// A FIFO at the output path is opened once, by the directory and name the walk found, and
// written only if what opened is that FIFO. Here it is swapped for a hard link to a regular
// file while the run waits in that open for a reader (strace stops it there; the stop makes
// the kernel start the open again, by name): the file is neither emptied nor written.
TEST(replace, a_fifo_swapped_for_a_file_is_not_written) {
    if (!have_program("strace") || !have_program("pgrep")) GTEST_SKIP() << "strace or pgrep is not installed";
    if (under_an_emulator) GTEST_SKIP() << "a stop at an exact system call needs the program itself";
    hex_dir dir;
    fs::create_directory(dir / "probe");
    fs::copy_file(dir / "p.hex", dir / "probe" / "p.hex");
    ASSERT_EQ(mkfifo((dir / "x.sim").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "probe" / "x.sim").c_str(), 0600), 0);
    write_file(dir / "victim", previous);
    const tool_run run = run_shell(
        exec_strace.substr(0, exec_strace.find("exec ")) +
            // The run's how-manieth openat opens the FIFO: seen in the probe, where a reader waits.
            "(cd probe && { cat x.sim > /dev/null & strace -qq -o ../probe.txt -e trace=openat \"$tool\" "
            "p.hex "
            "x.sim; wait; }) || exit 9\n"
            "n=$(grep -n '\"x.sim\"' probe.txt | head -1 | cut -d: -f1); rm -r probe probe.txt\n"
            "log=$(mktemp)\n"
            "strace -qq -o \"$log\" -e trace=openat -e inject=openat:signal=SIGSTOP:when=$n \"$tool\" p.hex "
            "x.sim "
            "& tracer=$!\n"
            "for i in $(seq 1000); do grep -q 'stopped by SIGSTOP' \"$log\" && break; sleep 0.01; done\n"
            "rm -f \"$log\" x.sim; ln victim x.sim; kill -CONT $(pgrep -P $tracer); wait $tracer",
        {.cwd = dir.path()});
    expect_failure(run, "ihex2sim: x.sim: cannot write: the file changed while the run looked at it");
    EXPECT_EQ(read_file(dir / "victim"), previous);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "victim", "x.sim"}));
}

// A close that fails once the file is in place (strace makes the close after the last link or
// rename fail) is reported as what it is: the file is there, complete as far as the run knows,
// but its last writes may be lost. For a new file and a replaced one, EIO and EINTR alike.
TEST(replace, a_close_that_fails_after_the_file_is_in_place_says_so) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    struct close_case {
        std::string name;
        bool replacing;
        std::string error;  // strace's name for it
        std::string words;  // the system's
    };
    const close_case cases[] = {
        {"new_file_eio", false, "EIO", "input/output error"},
        {"new_file_eintr", false, "EINTR", "interrupted system call"},
        {"replaced_eio", true, "EIO", "input/output error"},
        {"replaced_eintr", true, "EINTR", "interrupted system call"},
    };
    for (const close_case& c : cases) {
        SCOPED_TRACE(c.name);
        hex_dir dir;
        if (c.replacing) {
            write_file(dir / "x.sim", previous);
            write_file(dir / "y.sim", previous);
        }
        const tool_run run = run_shell(
            exec_strace.substr(0, exec_strace.find("exec ")) +
                // The close after the last link or rename, counted in a run on y.sim.
                "strace -qq -o probe.txt -e trace=close,linkat,renameat,renameat2 \"$tool\" p.hex y.sim || "
                "exit 9\n"
                "n=$(awk '/^close/ { closes++ } /^(linkat|renameat)/ { at = closes } END { print at + 1 }' "
                "probe.txt); rm probe.txt y.sim\n"
                "exec strace -qq -o /dev/null -e trace=close -e inject=close:error=" +
                c.error + ":when=$n \"$tool\" p.hex x.sim",
            {.cwd = dir.path()});
        expect_failure(
            run,
            "ihex2sim: x.sim: is in place, but closing it failed (its last writes may be lost): " + c.words);
        EXPECT_EQ(read_file(dir / "x.sim"), overview_sim);
        EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "x.sim"}));
    }
}

// The output path is walked once: each directory on the way opened once (O_PATH), and the file
// to replace opened once, for reading, where its start is looked at too. strace shows each open.
TEST(replace, the_output_path_is_walked_once) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    hex_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "x.sim", previous);
    const tool_run run = run_shell(
        exec_strace.substr(0, exec_strace.find("exec ")) +
            "strace -qq -o trace.txt -e trace=openat \"$tool\" p.hex sub/x.sim || exit $?\n"
            "grep -c 'openat(AT_FDCWD, \".\", .*O_PATH' trace.txt; grep -c '\"sub\", .*O_PATH' trace.txt\n"
            "grep '\"x.sim\"' trace.txt | sed 's/) = [0-9]*$/)/; s/^openat([0-9]*, //'; rm trace.txt",
        {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n1\n\"x.sim\", O_RDONLY|O_NOCTTY|O_NONBLOCK|O_NOFOLLOW|O_CLOEXEC)\n");
    EXPECT_EQ(read_file(dir / "sub" / "x.sim"), overview_sim);
}

// Every way through the output, to a success or a refusal, closes every descriptor the run
// opened: strace's record of each open and close (the C library's own opens of its libraries
// included) leaves none but the standard streams open at the exit.
TEST(replace, no_way_through_the_output_leaves_a_descriptor_open) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    struct way_case {
        std::string name;
        std::string args;  // after the program
        int status;
    };
    const way_case cases[] = {
        {"new_file", "p.hex new.sim", 0},
        {"replaced_file", "p.hex x.sim", 0},
        {"hex_file_refused", "p.hex q.hex", 1},
        {"the_input_refused", "p.hex p.hex", 1},
        {"a_device", "p.hex /dev/null", 0},
        {"a_descriptor_named_as_a_file", "p.hex /dev/stdout", 0},
        {"a_fifo_with_a_reader", "p.hex f.sim", 0},
        {"a_procfs_link_to_a_directory", "p.hex /proc/self/cwd", 1},
        {"a_procfs_link_to_a_file_as_a_directory", "p.hex /proc/self/exe/x.sim", 1},
        {"a_missing_directory", "p.hex absent/x.sim", 1},
        {"a_directory", "p.hex .", 1},
        {"a_bad_line", "bad.hex x.sim", 1},
    };
    for (const way_case& c : cases) {
        SCOPED_TRACE(c.name);
        hex_dir dir;
        write_file(dir / "x.sim", previous);
        write_file(dir / "q.hex", overview_hex);
        write_file(dir / "bad.hex", ":03000000020X3BC0\n");
        ASSERT_EQ(mkfifo((dir / "f.sim").c_str(), 0600), 0);
        const tool_run run =
            run_shell(exec_strace.substr(0, exec_strace.find("exec ")) +
                          "{ timeout 20 cat f.sim > /dev/null & } 2> /dev/null\n"
                          "strace -qq -o trace.txt -e "
                          "trace=open,openat,memfd_create,dup,dup2,dup3,fcntl,close \"$tool\" " +
                          c.args +
                          " > /dev/null 2>&1; status=$?; exec 3<> f.sim; exec 3>&-; wait\n"
                          "awk '/^(open|openat|memfd_create|dup|dup2|dup3)\\(/ || /^fcntl\\(.*F_DUPFD/ {\n"
                          "       if ($NF ~ /^[0-9]+$/) left[$NF] = 1 }\n"
                          "     /^close\\(/ { split($0, call, /[()]/); delete left[call[2]] }\n"
                          "     END { for (n in left) if (n > 2) print \"left open: \" n }' trace.txt\n"
                          "exit $status",
                      {.cwd = dir.path()});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace ihex2sim::testing
