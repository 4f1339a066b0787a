// End to end: where the SIM bytes go at the edges: names at the system's limits, descriptors
// named as files, links, permissions and ACLs, closed streams, the names in diagnostics.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

// overview_sim as `od -An -tx1` shows it.
const std::string overview_od = " 00 06 42 00 00 02 00 3b ff ff ff 00 00\n";

#if !defined(_WIN32)
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// For run_shell: `named SIM PROBE` runs the tool on SIM with its unnamed temporary file refused
// as on a file system that makes none (the run's how-manieth openat makes it: PROBE, a SIM path
// like SIM, new or existing as SIM is, shows which, and is removed), and fails with the tool's
// status if the tool fails.
const std::string named_run =
    exec_strace.substr(0, exec_strace.find("exec ")) +
    "named() {\n"
    "  strace -qq -o trace.txt -e trace=openat \"$tool\" p.hex \"$2\" && rm \"$2\" || return 9\n"
    "  n=$(grep -n O_TMPFILE trace.txt | cut -d: -f1); [ -n \"$n\" ] || return 9\n"
    "  strace -qq -o trace.txt -e trace=openat -e inject=openat:error=EOPNOTSUPP:when=$n \\\n"
    "    \"$tool\" p.hex \"$1\" || return $?\n"
    "  grep -q O_EXCL trace.txt && rm trace.txt\n"
    "}\n";

std::string acl_of(const fs::path& path) {
    return run_program({"getfacl", "--omit-header", "--absolute-names", path.string()}).out;
}
#endif

TEST(output, names_up_to_the_system_limit_convert) {
    for (const std::size_t length : {243u, 244u, 250u, 255u}) {
        SCOPED_TRACE(length);
        hex_dir dir;
        const std::string name = std::string(length - 4, 'n') + ".sim";
        expect_silent_success(run_tool({"p.hex", name}, {.cwd = dir.path()}));
        EXPECT_EQ(read_file(dir / name), overview_sim);
        EXPECT_EQ(names_in(dir.path()), (names{name, "p.hex"}));
        // Replaced, through a temporary file whose name is cut to fit beside it.
        write_file(dir / name, previous);
        expect_silent_success(run_tool({"p.hex", name}, {.cwd = dir.path()}));
        EXPECT_EQ(read_file(dir / name), overview_sim);
        EXPECT_EQ(names_in(dir.path()), (names{name, "p.hex"}));
    }
    hex_dir dir;
    const std::string stem(247, 'h');
    fs::rename(dir / "p.hex", dir / (stem + ".hex"));
    expect_silent_success(run_tool({stem + ".hex"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / (stem + ".sim")), overview_sim);
}

TEST(output, a_name_cut_for_the_temporary_file_may_cut_through_a_character) {
    hex_dir dir;
    // 'é' is two bytes: the temporary file's name keeps 242 bytes of this 254-byte name, and
    // the 243rd is the second byte of an 'é'.
    std::string name = "xy";
    for (int i = 0; i < 124; ++i) name += "\xc3\xa9";
    name += ".sim";
    expect_silent_success(run_tool({"p.hex", name}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / name), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", name}));
}

#if !defined(_WIN32)
TEST(output, a_path_close_to_the_path_limit_converts) {
    hex_dir dir;
    // 15 directories of 250 bytes and a 255-byte name: 4035 bytes, under PATH_MAX (4096).
    const std::string part(250, 'd');
    std::string relative;
    for (int i = 0; i < 15; ++i) relative += part + "/";
    const std::string name = std::string(251, 's') + ".sim";
    const tool_run run =
        run_shell("set -e; for i in $(seq 15); do mkdir " + part + "; cd " + part + "; done; cd " +
                      shell_quoted(dir.path()) + "; \"$tool\" p.hex " + relative + name + "; cd " + relative +
                      "; od -An -tx1 " + name + "; ls -A",
                  {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, overview_od + name + "\n");
    // A link there whose text, joined to its directory, would pass the limit: the kernel
    // follows it, and so must the run.
    const std::string target = std::string(100, 't');
    const tool_run linked =
        run_shell("cd " + relative + "; ln -s ../" + part + "/" + target + " l.sim; \"$tool\" " +
                      shell_quoted(dir.path()) + "/p.hex \"$PWD/l.sim\"; od -An -tx1 " + target,
                  {.cwd = dir.path()});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_EQ(linked.out, overview_od);
    run_shell("rm -rf " + part, {.cwd = dir.path()});
}

// Past PATH_MAX, where the kernel takes no whole path, an existing file is still looked at for
// HEX text as it is reached for writing, component by component: a HEX file stays as it is.
TEST(output, a_hex_file_beyond_the_path_limit_is_not_replaced) {
    hex_dir dir;
    const std::string part(250, 'd');
    std::string relative;
    for (int i = 0; i < 18; ++i) relative += part + "/";  // 4518 bytes
    const tool_run run = run_shell(
        "set -e; for i in $(seq 18); do mkdir " + part + "; cd " + part + "; done; cp " +
            shell_quoted((dir / "p.hex").string()) + " h.sim; cd " + shell_quoted(dir.path()) +
            "; \"$tool\" p.hex " + relative + "h.sim || echo \"exit $?\"; for i in $(seq 18); do cd " + part +
            "; done; cmp h.sim " + shell_quoted((dir / "p.hex").string()) + " && echo kept",
        {.cwd = dir.path()});
    EXPECT_EQ(run.err,
              "ihex2sim: " + relative + "h.sim: is an Intel HEX file, not a SIM file; not replacing it\n");
    EXPECT_EQ(run.out, "exit 1\nkept\n");
    run_shell("rm -rf " + part, {.cwd = dir.path()});
}

// As in the shell, these names mean the descriptor already open: written in place, appending
// where it was opened for appending, never replaced by a new file.
TEST(output, descriptors_named_as_files_are_written_in_place) {
    struct descriptor_case {
        std::string script;
        std::string out;
    };
    const std::vector<descriptor_case> cases = {
        {"\"$tool\" p.hex /dev/stdout | od -An -tx1", overview_od},
        {"\"$tool\" p.hex /proc/self/fd/1 | od -An -tx1", overview_od},
        {"\"$tool\" p.hex >(od -An -tx1); wait", overview_od},
        {"printf 'log ' > log.bin; \"$tool\" p.hex /dev/stdout >> log.bin; od -An -tx1 log.bin",
         " 6c 6f 67 20 00 06 42 00 00 02 00 3b ff ff ff 00\n 00\n"},
        {"exec 3>gone.sim; rm gone.sim; \"$tool\" p.hex /dev/fd/3; ls", "p.hex\n"},
        {"\"$tool\" p.hex /dev/stderr 2>&1 >/dev/null | wc -c", "13\n"},
        {"printf 'log ' > log.bin; \"$tool\" p.hex /proc/thread-self/fd/1 >> log.bin; od -An -tx1 log.bin",
         " 6c 6f 67 20 00 06 42 00 00 02 00 3b ff ff ff 00\n 00\n"},
    };
    for (const descriptor_case& c : cases) {
        SCOPED_TRACE(c.script);
        hex_dir dir;
        const tool_run run = run_shell(c.script, {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// What only looks like a caller's descriptor, or like a file to create, is told for what it is.
TEST(output, names_that_are_no_descriptor_or_no_place_to_create_say_so) {
    struct refusal_case {
        std::string script;
        std::string err;
    };
    const std::vector<refusal_case> cases = {
        // Descriptor 3 is the run's own HEX input, never the caller's.
        {"exec 3>&-; \"$tool\" p.hex /dev/fd/3", "ihex2sim: /dev/fd/3: cannot write: bad file descriptor\n"},
        {"echo x > ro.bin; \"$tool\" p.hex /dev/fd/5 5<ro.bin",
         "ihex2sim: /dev/fd/5: cannot write: the descriptor is open for reading only\n"},
        {"\"$tool\" p.hex /proc/self/exe",
         "ihex2sim: /proc/self/exe: is this program's own file; not overwriting it\n"},
        {"\"$tool\" p.hex out.sim/", "ihex2sim: out.sim/: cannot create: is a directory\n"},
        {"\"$tool\" p.hex /proc/x.sim", "ihex2sim: /proc/x.sim: cannot create: no such file or directory\n"},
        {"\"$tool\" p.hex /nonexistent/dir/x.sim",
         "ihex2sim: /nonexistent/dir/x.sim: cannot create: no directory /nonexistent: no such file or "
         "directory\n"},
        {"mkdir sub; \"$tool\" p.hex sub/gone/x.sim",
         "ihex2sim: sub/gone/x.sim: cannot create: no directory sub/gone: no such file or directory\n"},
    };
    std::vector<refusal_case> all = cases;
    // Through procfs, each descriptor the run itself holds as it walks there (its HEX input, the
    // walk's handles, its own handle on /proc/self/fd), none the caller's.
    for (int fd = 3; fd <= 9; ++fd) {
        const std::string name = "/proc/self/fd/" + std::to_string(fd);
        all.push_back({"exec " + std::to_string(fd) + ">&-; \"$tool\" p.hex " + name,
                       "ihex2sim: " + name + ": cannot write: bad file descriptor\n"});
    }
    for (const refusal_case& c : all) {
        SCOPED_TRACE(c.script);
        // Under an emulator /proc/self/exe is the emulator's own file, and its descriptors are
        // the emulator's too.
        if (under_an_emulator && c.script.find("/proc/self/") != std::string::npos) continue;
        hex_dir dir;
        const tool_run run = run_shell(
            c.script + "; status=$?; rm -f ro.bin; rmdir sub 2>/dev/null; exit $status", {.cwd = dir.path()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(names_in(dir.path()), (names{"p.hex"}));
    }
}

// Through a descriptor of a regular file opened without O_APPEND, the file holds exactly what
// it had before the descriptor's offset and the SIM bytes, nothing of its old end.
TEST(output, a_file_written_through_its_descriptor_ends_with_the_sim_bytes) {
    hex_dir dir;
    write_file(dir / "w.bin", std::string(300, 'o'));
    const tool_run run =
        run_shell("exec 5<>w.bin; printf head >&5; \"$tool\" p.hex /dev/fd/5", {.cwd = dir.path()});
    expect_silent_success(run);
    EXPECT_EQ(read_file(dir / "w.bin"), "head" + overview_sim);
}

TEST(output, another_processs_open_file_is_not_written_through_proc) {
    hex_dir dir;
    write_file(dir / "old.sim", previous);
    const tool_run run = run_shell(
        "sleep 30 3>>old.sim & "
        "for i in $(seq 3000); do [ \"$(readlink /proc/$!/fd/3)\" = \"$(pwd -P)/old.sim\" ] && break; "
        "sleep 0.01; done; "
        "\"$tool\" p.hex /proc/$!/fd/3; status=$?; kill $!; exit $status",
        {.cwd = dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("/fd/3: is a file open in another process; name the file itself\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(dir / "old.sim"), previous);
}

TEST(output, link_loops_and_long_chains_fail_and_replace_nothing) {
    hex_dir dir;
    fs::create_symlink("b.sim", dir / "a.sim");
    fs::create_symlink("a.sim", dir / "b.sim");
    expect_failure(run_tool({"p.hex", "a.sim"}, {.cwd = dir.path()}),
                   "ihex2sim: a.sim: cannot open: too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir / "a.sim"));
    EXPECT_TRUE(fs::is_symlink(dir / "b.sim"));

    // link0 -> link1 -> ... -> linkN -> target.sim; the kernel follows 40 links.
    write_file(dir / "target.sim", previous);
    const int links = 45;
    for (int i = 0; i < links; ++i)
        fs::create_symlink(i + 1 == links ? "target.sim" : "link" + std::to_string(i + 1),
                           dir / ("link" + std::to_string(i)));
    expect_failure(run_tool({"p.hex", "link0"}, {.cwd = dir.path()}),
                   "ihex2sim: link0: cannot open: too many levels of symbolic links");
    for (int i = 0; i < links; ++i) EXPECT_TRUE(fs::is_symlink(dir / ("link" + std::to_string(i))));
    EXPECT_EQ(read_file(dir / "target.sim"), previous);
    // 40 links in all, counted over the whole path as the kernel counts them: one through a
    // directory link makes 41.
    fs::create_directory(dir / "real");
    write_file(dir / "real" / "target.sim", previous);
    fs::create_directory_symlink("real", dir / "dl");
    fs::remove(dir / ("link" + std::to_string(links - 1)));
    fs::create_symlink("dl/target.sim", dir / ("link" + std::to_string(links - 1)));
    expect_failure(run_tool({"p.hex", "link5"}, {.cwd = dir.path()}),
                   "ihex2sim: link5: cannot open: too many levels of symbolic links");
    EXPECT_NE(run_shell("echo x > link5", {.cwd = dir.path()}).status, 0);
    EXPECT_EQ(read_file(dir / "real" / "target.sim"), previous);
    fs::remove(dir / ("link" + std::to_string(links - 1)));
    fs::create_symlink("target.sim", dir / ("link" + std::to_string(links - 1)));
    expect_silent_success(run_tool({"p.hex", "link5"}, {.cwd = dir.path()}));  // 40 links
    EXPECT_EQ(read_file(dir / "target.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()).size(), std::size_t{links} + 6);  // links, a, b, dl, real, target, p.hex
}

TEST(output, relative_link_in_a_subdirectory_is_read_from_there) {
    hex_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "real.sim", previous);
    write_file(dir / "real.sim", previous);
    fs::create_symlink("real.sim", dir / "sub" / "link.sim");
    expect_silent_success(run_tool({"p.hex", "sub/link.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "sub" / "real.sim"), overview_sim);
    EXPECT_EQ(read_file(dir / "real.sim"), previous);
    EXPECT_TRUE(fs::is_symlink(dir / "sub" / "link.sim"));
}

// In a sticky directory anyone may write to, another user's link is not followed: it could
// send the write to any file of the user running the tool.
TEST(output, another_users_link_in_a_sticky_directory_is_not_followed) {
    if (!running_as_root()) GTEST_SKIP() << "links of another user need root";
    hex_dir dir;
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    write_file(dir / "victim", previous);
    fs::create_symlink("../victim", dir / "shared" / "x.sim");
    ASSERT_EQ(lchown((dir / "shared" / "x.sim").c_str(), 65534, 65534), 0);
    expect_failure(run_tool({"p.hex", "shared/x.sim"}, {.cwd = dir.path()}),
                   "ihex2sim: shared/x.sim: will not follow another user's symbolic link in a shared "
                   "directory: permission denied");
    EXPECT_EQ(read_file(dir / "victim"), previous);
    EXPECT_EQ(names_in(dir / "shared"), (names{"x.sim"}));

    // Nor as a directory on the way to the file.
    fs::create_directory(dir / "victims");
    write_file(dir / "victims" / "profile", previous);
    fs::create_directory_symlink("../victims", dir / "shared" / "evil");
    ASSERT_EQ(lchown((dir / "shared" / "evil").c_str(), 65534, 65534), 0);
    for (const std::string& through :
         {std::string("shared/evil/profile"), std::string("shared/evil/new.sim")})
        expect_failure(
            run_tool({"p.hex", through}, {.cwd = dir.path()}),
            "ihex2sim: " + through +
                ": will not follow another user's symbolic link in a shared directory: permission denied");
    EXPECT_EQ(names_in(dir / "victims"), (names{"profile"}));
    EXPECT_EQ(read_file(dir / "victims" / "profile"), previous);
    fs::remove(dir / "shared" / "evil");

    // The link's owner may use it, and so may anyone for a link of the directory's owner.
    fs::permissions(dir / "victim", fs::perms::all);
    expect_silent_success(run_tool({"p.hex", "shared/x.sim"}, {.cwd = dir.path(), .unprivileged = true}));
    EXPECT_EQ(read_file(dir / "victim"), overview_sim);
    ASSERT_EQ(lchown((dir / "shared" / "x.sim").c_str(), 0, 0), 0);
    write_file(dir / "victim", previous);
    expect_silent_success(run_tool({"p.hex", "shared/x.sim"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "victim"), overview_sim);
}

// The look for Intel HEX text in an existing SIM file reaches it as the output does: another
// user's link in a sticky directory leads the run nowhere, not even to read, so the refusal
// tells nothing of the file it points at (here HEX text that only root may read).
TEST(output, another_users_link_in_a_sticky_directory_is_not_read_through) {
    if (!running_as_root()) GTEST_SKIP() << "links of another user need root";
    hex_dir dir;
    fs::create_directory(dir / "private");
    fs::permissions(dir / "private", fs::perms::owner_all);
    write_file(dir / "private" / "secret.hex", overview_hex);
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink("../private/secret.hex", dir / "shared" / "x.sim");
    ASSERT_EQ(lchown((dir / "shared" / "x.sim").c_str(), 65534, 65534), 0);
    const tool_run run = run_shell(exec_strace + "-e trace=openat -o trace.txt \"$tool\" p.hex shared/x.sim",
                                   {.cwd = dir.path()});
    expect_failure(run,
                   "ihex2sim: shared/x.sim: will not follow another user's symbolic link in a shared "
                   "directory: permission denied");
    EXPECT_EQ(read_file(dir / "trace.txt").find("x.sim\""), std::string::npos)
        << read_file(dir / "trace.txt");
    EXPECT_EQ(read_file(dir / "private" / "secret.hex"), overview_hex);
}

TEST(output, another_users_file_in_a_sticky_directory_is_refused_before_converting) {
    if (!running_as_root()) GTEST_SKIP() << "files of another user need root";
    hex_dir dir;
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    write_file(dir / "shared" / "x.sim", previous);
    fs::permissions(dir / "shared" / "x.sim", fs::perms::all);
    expect_failure(
        run_tool({"p.hex", "shared/x.sim"}, {.cwd = dir.path(), .unprivileged = true}),
        "ihex2sim: shared/x.sim: cannot replace another user's file in a sticky directory: operation "
        "not permitted");
    EXPECT_EQ(names_in(dir / "shared"), (names{"x.sim"}));
}

// The kernel's protected_fifos rule, whatever the system's setting (0 here): another user's
// FIFO in a sticky directory anyone may write to is not written, not even by root; the FIFO's
// owner may write it.
TEST(output, another_users_fifo_in_a_sticky_directory_is_not_written) {
    if (!running_as_root()) GTEST_SKIP() << "files of another user need root";
    if (binary_for_an_ordinary_user().empty())
        GTEST_SKIP() << "no copy of the binary that an ordinary user can run: TMPDIR is private too";
    hex_dir dir;
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(mkfifo((dir / "shared" / "f.sim").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "shared" / "f.sim").c_str(), 0666), 0);
    ASSERT_EQ(chown((dir / "shared" / "f.sim").c_str(), 65534, 65534), 0);
    const std::string refused =
        "ihex2sim: shared/f.sim: will not write another user's FIFO in a shared directory: permission denied";
    expect_failure(run_tool({"p.hex", "shared/f.sim"}, {.cwd = dir.path()}), refused);
    // Another ordinary user (65533) alike.
    expect_failure(run_program({"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups",
                                binary_for_an_ordinary_user(), "p.hex", "shared/f.sim"},
                               {.cwd = dir.path()}),
                   refused);
    // The FIFO's owner, with a reader at the other end.
    const tool_run owner = run_shell(
        "timeout 20 cat shared/f.sim > got.bin & \"$tool\" p.hex shared/f.sim; status=$?; wait; exit $status",
        {.cwd = dir.path(), .unprivileged = true});
    expect_silent_success(owner);
    EXPECT_EQ(read_file(dir / "got.bin"), overview_sim);
}

// Root in a user namespace has no rights over the files of users that namespace does not map:
// the sticky-directory refusal comes before the conversion, as for any other user.
TEST(output, root_in_a_user_namespace_is_refused_another_users_file_before_converting) {
    if (!running_as_root()) GTEST_SKIP() << "files of another user need root";
    if (!have_program("unshare")) GTEST_SKIP() << "unshare is not installed";
    if (binary_for_an_ordinary_user().empty())
        GTEST_SKIP() << "no copy of the binary that an ordinary user can run: TMPDIR is private too";
    hex_dir dir;
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    write_file(dir / "shared" / "x.sim", previous);
    fs::permissions(dir / "shared" / "x.sim", fs::perms::all);
    ASSERT_EQ(chown((dir / "shared" / "x.sim").c_str(), 65533, 65533), 0);
    const tool_run run =
        run_program({"unshare", "-Ur", binary_for_an_ordinary_user(), "p.hex", "shared/x.sim"},
                    {.cwd = dir.path(), .unprivileged = true});
    if (run.status != 1 && run.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no user namespaces here: " << run.err;
    std::vector<tool_run> runs{run};
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer's runtime needs /proc
    // The same in a sandbox whose /proc holds no procfs, where the namespace's map cannot be read.
    runs.push_back(run_shell(
        "exec unshare -Urm sh -c 'mount -t tmpfs none /proc || exit 9; exec \"$tool\" p.hex shared/x.sim'",
        {.cwd = dir.path(), .unprivileged = true}));
#endif
    for (const tool_run& refused : runs) {
        expect_failure(
            refused,
            "ihex2sim: shared/x.sim: cannot replace another user's file in a sticky directory: operation "
            "not permitted");
        EXPECT_EQ(read_file(dir / "shared" / "x.sim"), previous);
        EXPECT_EQ(names_in(dir / "shared"), (names{"x.sim"}));
    }
}

// What the kernel would refuse to rename over, or into, is refused before converting, with why;
// nothing is left in the directory. An append-only directory still takes a new file.
TEST(output, what_cannot_be_renamed_over_is_refused_before_converting) {
    if (!running_as_root() || !have_program("chattr")) GTEST_SKIP() << "chattr needs root";
    struct obstacle_case {
        std::string attribute;  // chattr's
        std::string on;         // "dir" or "dir/x.sim"
        std::string target;
        std::string err;
    };
    const std::vector<obstacle_case> cases = {
        {"+a", "dir", "dir/x.sim", "ihex2sim: dir/x.sim: cannot replace: its directory is append-only"},
        {"+i", "dir", "dir/new.sim", "ihex2sim: dir/new.sim: cannot create: its directory is immutable"},
        {"+i", "dir", "dir/x.sim", "ihex2sim: dir/x.sim: cannot replace: its directory is immutable"},
        {"+a", "dir/x.sim", "dir/x.sim", "ihex2sim: dir/x.sim: cannot replace: the file is append-only"},
        {"+i", "dir/x.sim", "dir/x.sim", "ihex2sim: dir/x.sim: cannot replace: the file is immutable"},
    };
    for (const obstacle_case& c : cases) {
        SCOPED_TRACE(c.attribute + " " + c.on + ", " + c.target);
        hex_dir dir;
        fs::create_directory(dir / "dir");
        write_file(dir / "dir" / "x.sim", previous);
        if (run_program({"chattr", c.attribute, (dir / c.on).string()}).status != 0)
            GTEST_SKIP() << "the file system here takes no chattr " << c.attribute;
        const tool_run run = run_tool({"p.hex", c.target}, {.cwd = dir.path()});
        run_program({"chattr", "-ai", (dir / c.on).string()});
        expect_failure(run, c.err);
        EXPECT_EQ(read_file(dir / "dir" / "x.sim"), previous);
        EXPECT_EQ(names_in(dir / "dir"), (names{"x.sim"}));
    }
    hex_dir dir;
    fs::create_directory(dir / "dir");
    ASSERT_EQ(run_program({"chattr", "+a", (dir / "dir").string()}).status, 0);
    const tool_run run = run_tool({"p.hex", "dir/new.sim"}, {.cwd = dir.path()});
    run_program({"chattr", "-a", (dir / "dir").string()});
    expect_silent_success(run);
    EXPECT_EQ(read_file(dir / "dir" / "new.sim"), overview_sim);
    EXPECT_EQ(names_in(dir / "dir"), (names{"new.sim"}));
}

// A named temporary file (where the unnamed one cannot be had: strace refuses O_TMPFILE here)
// leaves its name by a rename, which an append-only directory refuses, and could not be removed
// there either: a new file there is refused before converting, and nothing is left.
TEST(output, a_named_temporary_file_is_not_made_in_an_append_only_directory) {
    if (!running_as_root() || !have_program("chattr") || !have_program("strace"))
        GTEST_SKIP() << "chattr needs root; strace is needed";
    hex_dir dir;
    fs::create_directory(dir / "dir");
    fs::create_directory(dir / "other");
    const tool_run run = run_shell(named_run +
                                       "chattr +a dir || exit 9; named dir/new.sim other/probe.sim; "
                                       "status=$?; chattr -a dir; exit $status",
                                   {.cwd = dir.path()});
    expect_failure(run, "ihex2sim: dir/new.sim: cannot create: its directory is append-only");
    EXPECT_EQ(names_in(dir / "dir"), names{});
}

// A bind-mounted SIM file cannot be renamed over: refused before converting, the file mounted
// there unchanged.
TEST(output, a_bind_mounted_sim_file_is_refused_before_converting) {
    if (!running_as_root() || !have_program("unshare")) GTEST_SKIP() << "mounting needs root and unshare";
    hex_dir dir;
    write_file(dir / "real.sim", previous);
    write_file(dir / "x.sim", "");
    const tool_run run =
        run_shell("exec unshare -m sh -c 'mount --bind real.sim x.sim && exec \"$tool\" p.hex x.sim'",
                  {.cwd = dir.path()});
    expect_failure(
        run, "ihex2sim: x.sim: cannot replace: the file is a mount point; write to the file mounted there");
    EXPECT_EQ(read_file(dir / "real.sim"), previous);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "real.sim", "x.sim"}));
}

// procfs is known by its file system: with none at /proc (a chroot, a sandbox) a new file, a
// replaced one with its ACL and the sticky-directory rule all work as with it; a second procfs
// elsewhere stands for descriptors as /proc does.
TEST(output, procfs_is_known_wherever_it_is_mounted_and_not_needed) {
    if (!running_as_root() || !have_program("unshare") || !have_program("setfacl"))
        GTEST_SKIP() << "a private mount namespace needs root, unshare and setfacl";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's runtime needs /proc";
#endif
    hex_dir dir;
    write_file(dir / "old.sim", previous);
    ASSERT_EQ(run_program({"setfacl", "-m", "u:daemon:rw", (dir / "old.sim").string()}).status, 0);
    const std::string acl_before = acl_of(dir / "old.sim");
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
    write_file(dir / "victim", previous);
    fs::create_symlink("../victim", dir / "shared" / "x.sim");
    ASSERT_EQ(lchown((dir / "shared" / "x.sim").c_str(), 65534, 65534), 0);
    const tool_run run = run_shell(
        "exec unshare -m bash -c 'umount -l /proc || exit 9; [ ! -e /proc/self ] || exit 9; "
        "\"$tool\" p.hex new.sim && \"$tool\" p.hex old.sim && \"$tool\" p.hex shared/x.sim'",
        {.cwd = dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "ihex2sim: shared/x.sim: will not follow another user's symbolic link in a shared directory: "
              "permission denied\n");
    EXPECT_EQ(read_file(dir / "new.sim"), overview_sim);
    EXPECT_EQ(read_file(dir / "old.sim"), overview_sim);
    EXPECT_EQ(acl_of(dir / "old.sim"), acl_before);
    EXPECT_EQ(read_file(dir / "victim"), previous);

    const tool_run second = run_shell(
        "exec unshare -m bash -c 'mkdir p2 && mount -t proc proc p2 || exit 9; "
        "exec 5>gone.bin; rm gone.bin; \"$tool\" p.hex p2/self/fd/5 || exit 1; "
        "printf log > so.txt; \"$tool\" p.hex p2/self/fd/1 >> so.txt || exit 1; od -An -tx1 so.txt; "
        "umount p2; rmdir p2'",
        {.cwd = dir.path()});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, " 6c 6f 67 00 06 42 00 00 02 00 3b ff ff ff 00 00\n");
    EXPECT_EQ(names_in(dir.path()), (names{"new.sim", "old.sim", "p.hex", "shared", "so.txt", "victim"}));
}

// An ordinary user's unnamed file gets its name through its descriptor (Linux 6.10 and later)
// or through procfs. Where neither is open, as on an older kernel (strace refuses the link by
// descriptor) without procfs, the run takes a named temporary file instead of failing at the
// end, and a new file is still what the system gives a new file.
TEST(output, an_ordinary_user_without_procfs_on_an_older_kernel_still_converts) {
    if (!running_as_root() || !have_program("unshare") || !have_program("strace"))
        GTEST_SKIP() << "a private mount namespace needs root and unshare; strace is needed";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's runtime needs /proc";
#endif
    if (binary_for_an_ordinary_user().empty())
        GTEST_SKIP() << "no copy of the binary that an ordinary user can run: TMPDIR is private too";
    hex_dir dir;
    fs::permissions(dir.path(), fs::perms::all);
    write_file(dir / "old.sim", previous);
    ASSERT_EQ(chown((dir / "old.sim").c_str(), 65534, 65534), 0);
    const tool_run run =
        run_shell("tool='" + binary_for_an_ordinary_user() +
                      "'; exec unshare -m bash -c 'umount -l /proc || exit 9; [ ! -e /proc/self ] || exit 9; "
                      "umask 027; "
                      "for sim in new.sim old.sim; do setpriv --reuid=65534 --regid=65534 --clear-groups "
                      "strace -qq -o /dev/null -e inject=linkat:error=ENOENT:when=1 \"$tool\" p.hex $sim || "
                      "exit 1; done'",
                  {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "new.sim"), overview_sim);
    EXPECT_EQ(read_file(dir / "old.sim"), overview_sim);
    struct stat status {};
    ASSERT_EQ(stat((dir / "new.sim").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(names_in(dir.path()), (names{"new.sim", "old.sim", "p.hex"}));
}

TEST(output, a_users_own_set_id_bits_are_kept) {
    if (!running_as_root()) GTEST_SKIP() << "switching to an ordinary user needs root";
    hex_dir dir;
    write_file(dir / "su.sim", previous);
    ASSERT_EQ(chown((dir / "su.sim").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((dir / "su.sim").c_str(), 06755), 0);
    expect_silent_success(run_tool({"p.hex", "su.sim"}, {.cwd = dir.path(), .unprivileged = true}));
    EXPECT_EQ(read_file(dir / "su.sim"), overview_sim);
    struct stat status {};
    ASSERT_EQ(stat((dir / "su.sim").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 06755u);
}

// Under any limit of the address space the run either converts or fails with one line, before
// it has created anything. The limit is the tool's alone: a shell under it may run out of
// memory itself first, as bash does with a large environment to pass on.
TEST(output, too_little_memory_fails_before_any_file_is_made) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit tried";
#endif
    hex_dir dir;
    write_file(dir / "p.sim", previous);
    int out_of_memory = 0;
    for (int kib = 2000; kib <= 8000; kib += 100) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const tool_options limited{.cwd = dir.path(), .address_space_limit = kib * 1024L};
        // Too little to load the program at all: the loader fails (127), or just below that
        // limit crashes while it maps the libraries; --version, which allocates nothing, tells.
        if (run_tool({"--version"}, limited).status != 0) continue;
        const tool_run run = run_tool({"p.hex"}, limited);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
        if (run.status == 0) {
            EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
            write_file(dir / "p.sim", previous);
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ihex2sim: out of memory\n");
        EXPECT_EQ(read_file(dir / "p.sim"), previous);
        ++out_of_memory;
    }
    EXPECT_GT(out_of_memory, 0);
}

TEST(output, a_new_file_gets_what_the_system_gives_a_new_file) {
    if (!have_program("setfacl")) GTEST_SKIP() << "setfacl is not installed";
    hex_dir dir;
    fs::create_directory(dir / "inherits");
    ASSERT_EQ(run_program({"setfacl", "-d", "-m", "u:nobody:rw", (dir / "inherits").string()}).status, 0);
    expect_silent_success(run_tool({"p.hex", "inherits/new.sim"}, {.cwd = dir.path()}));
    ASSERT_EQ(run_shell("umask 022; touch inherits/touched", {.cwd = dir.path()}).status, 0);
    EXPECT_NE(acl_of(dir / "inherits" / "new.sim").find("user:nobody:rw-"), std::string::npos);
    EXPECT_EQ(acl_of(dir / "inherits" / "new.sim"), acl_of(dir / "inherits" / "touched"));
}

// Where the file system makes no unnamed file (O_TMPFILE refused, as strace makes it here),
// the named temporary file, made 0600, still ends as a new file would (0666 less the umask, or
// the directory's default ACL) or as the replaced file was.
TEST(output, a_named_temporary_file_ends_with_the_same_rights) {
    if (!have_program("setfacl") || !have_program("strace"))
        GTEST_SKIP() << "setfacl or strace is not installed";
    if (!running_as_root()) GTEST_SKIP() << "files of another user need root";
    hex_dir dir;
    fs::create_directory(dir / "inherits");
    ASSERT_EQ(
        run_program({"setfacl", "-d", "-m", "u:nobody:rw,g::r,o::-", (dir / "inherits").string()}).status, 0);
    write_file(dir / "old.sim", previous);
    ASSERT_EQ(chown((dir / "old.sim").c_str(), 65534, 65534), 0);
    ASSERT_EQ(run_program({"setfacl", "-m", "u:daemon:rw,g::r,o::-", (dir / "old.sim").string()}).status, 0);
    const std::string old_acl = acl_of(dir / "old.sim");
    const tool_run run = run_shell(
        named_run +
            "(umask 027; named new.sim probe.sim) && named inherits/new.sim inherits/probe.sim &&\n"
            "  cp -p old.sim probe.sim && named old.sim probe.sim &&\n"
            "  cp -p old.sim inherits/plain.sim && setfacl -b inherits/plain.sim &&\n"
            "  cp -p inherits/plain.sim inherits/probe.sim && named inherits/plain.sim inherits/probe.sim || "
            "exit $?\n"
            "umask 022; touch inherits/touched; stat -c %a new.sim",
        {.cwd = dir.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "640\n");
    EXPECT_EQ(read_file(dir / "new.sim"), overview_sim);
    EXPECT_NE(acl_of(dir / "inherits" / "new.sim").find("user:nobody:rw-"), std::string::npos);
    EXPECT_EQ(acl_of(dir / "inherits" / "new.sim"), acl_of(dir / "inherits" / "touched"));
    EXPECT_EQ(read_file(dir / "old.sim"), overview_sim);
    EXPECT_EQ(acl_of(dir / "old.sim"), old_acl);
    struct stat status {};
    ASSERT_EQ(stat((dir / "old.sim").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(names_in(dir.path()), (names{"inherits", "new.sim", "old.sim", "p.hex"}));
    // A replaced file without an ACL gets none from the directory.
    EXPECT_EQ(acl_of(dir / "inherits" / "plain.sim").find("nobody"), std::string::npos);
    EXPECT_EQ(names_in(dir / "inherits"), (names{"new.sim", "plain.sim", "touched"}));
}

// Runs `ihex2sim p.hex x.sim` in dir, stopped at its first statx (the look at x.sim's directory
// after the walk, before x.sim is opened), runs `meanwhile` there, and lets it go on. strace's
// own log says when the run has stopped: a tracee shows state t at every system call it makes,
// not only once stopped.
tool_run run_with_a_change_after_the_walk(const fs::path& dir, const std::string& meanwhile) {
    return run_shell(
        exec_strace.substr(0, exec_strace.find("exec ")) +
            "log=$(mktemp)\n"
            "strace -qq -o \"$log\" -e trace=statx -e inject=statx:signal=SIGSTOP:when=1 \"$tool\" p.hex "
            "x.sim & "
            "tracer=$!\n"
            "for i in $(seq 1000); do grep -q 'stopped by SIGSTOP' \"$log\" && break; sleep 0.01; done\n"
            "rm -f \"$log\"; " +
            meanwhile + "; kill -CONT $(pgrep -P $tracer); wait $tracer",
        {.cwd = dir});
}

// After the walk has found the SIM file, nothing goes back through its name: a link swapped
// in then is not followed to its target, whose ACL the new file would otherwise get. The run
// is stopped (strace's SIGSTOP at its first statx, after the walk) while the link is swapped;
// strace's own line for the stop says when it is (a state of "t" in /proc would not: every
// system call a tracer stops at shows it, long before the walk is done).
TEST(output, a_link_swapped_in_after_the_walk_is_not_followed) {
    if (!have_program("setfacl") || !have_program("strace") || !have_program("pgrep"))
        GTEST_SKIP() << "setfacl, strace or pgrep is not installed";
    // Under an emulator the stop reaches the emulator's threads, which strace cannot time.
    if (under_an_emulator) GTEST_SKIP() << "a stop at an exact system call needs the program itself";
    hex_dir dir;
    write_file(dir / "x.sim", previous);
    write_file(dir / "victim", previous);
    ASSERT_EQ(run_program({"setfacl", "-m", "u:daemon:rw", (dir / "victim").string()}).status, 0);
    const std::string victim_acl = acl_of(dir / "victim");
    fs::create_symlink("victim", dir / "link");
    const tool_run run = run_with_a_change_after_the_walk(dir.path(), "mv -T link x.sim");
    expect_failure(run, "ihex2sim: x.sim: cannot open: too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir / "x.sim"));
    EXPECT_EQ(read_file(dir / "victim"), previous);
    EXPECT_EQ(acl_of(dir / "victim"), victim_acl);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "victim", "x.sim"}));
}

// Another run that puts its file in place between the walk and the open, as two builds writing
// one SIM file do, is no fault: the run looks again at the file that stands there then.
TEST(output, a_file_replaced_after_the_walk_is_looked_at_again) {
    if (!have_program("strace") || !have_program("pgrep")) GTEST_SKIP() << "strace or pgrep is not installed";
    if (under_an_emulator) GTEST_SKIP() << "a stop at an exact system call needs the program itself";
    hex_dir dir;
    write_file(dir / "x.sim", previous);
    write_file(dir / "other.sim", previous);
    const tool_run run = run_with_a_change_after_the_walk(dir.path(), "mv other.sim x.sim");
    expect_silent_success(run);
    EXPECT_EQ(read_file(dir / "x.sim"), overview_sim);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "x.sim"}));
}

TEST(output, a_replaced_file_keeps_its_acl_owner_and_group) {
    if (!have_program("setfacl")) GTEST_SKIP() << "setfacl is not installed";
    if (!running_as_root()) GTEST_SKIP() << "files of another user need root";
    hex_dir dir;
    write_file(dir / "p.sim", previous);
    ASSERT_EQ(chown((dir / "p.sim").c_str(), 65534, 65534), 0);
    ASSERT_EQ(run_program({"setfacl", "-m", "u:daemon:rw,g::r,o::-", (dir / "p.sim").string()}).status, 0);
    fs::permissions(dir / "p.sim", fs::perms::set_gid, fs::perm_options::add);
    const std::string before = acl_of(dir / "p.sim");
    struct stat old_status {};
    ASSERT_EQ(stat((dir / "p.sim").c_str(), &old_status), 0);
    expect_silent_success(run_tool({"p.hex"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    struct stat status {};
    ASSERT_EQ(stat((dir / "p.sim").c_str(), &status), 0);
    EXPECT_NE(status.st_ino, old_status.st_ino);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode, old_status.st_mode);
    EXPECT_EQ(acl_of(dir / "p.sim"), before);
    EXPECT_NE(before.find("user:daemon:rw-"), std::string::npos);
}

// A replaced file without an ACL gets none, whatever the directory's default ACL gives a new
// file (as sed -i keeps it): no user the old file left out may read the new one.
TEST(output, a_replaced_file_without_an_acl_gets_none_from_its_directory) {
    if (!have_program("setfacl")) GTEST_SKIP() << "setfacl is not installed";
    hex_dir dir;
    write_file(dir / "p.sim", previous);
    fs::permissions(dir / "p.sim", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(run_program({"setfacl", "-d", "-m", "u:nobody:rw", dir.path().string()}).status, 0);
    const std::string before = acl_of(dir / "p.sim");
    expect_silent_success(run_tool({"p.hex"}, {.cwd = dir.path()}));
    EXPECT_EQ(read_file(dir / "p.sim"), overview_sim);
    EXPECT_EQ(acl_of(dir / "p.sim"), before);
    EXPECT_EQ(before.find("nobody"), std::string::npos);
}

TEST(output, an_acl_that_cannot_be_read_fails_the_run) {
    if (!have_program("setfacl") || !have_program("strace"))
        GTEST_SKIP() << "setfacl or strace is not installed";
    hex_dir dir;
    write_file(dir / "p.sim", previous);
    ASSERT_EQ(run_program({"setfacl", "-m", "u:nobody:rw", (dir / "p.sim").string()}).status, 0);
    const std::string before = acl_of(dir / "p.sim");
    const tool_run run =
        run_shell(exec_strace + "-e trace=fgetxattr -e inject=fgetxattr:error=EIO \"$tool\" p.hex",
                  {.cwd = dir.path()});
    expect_failure(
        run, "ihex2sim: p.sim: cannot give the new file the old one's access rights: input/output error");
    EXPECT_EQ(read_file(dir / "p.sim"), previous);
    EXPECT_EQ(acl_of(dir / "p.sim"), before);
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex", "p.sim"}));
}

TEST(output, terminals_and_devices_in_and_out_convert) {
    hex_dir dir;
    // A terminal as standard input: the HEX text typed, then Ctrl-D. (The user's terminal as the
    // output is refused: cli.standard_output_on_a_terminal_is_refused.)
    if (have_program("script")) {
        const tool_run run = run_shell(
            "printf ':00000001FF\\n\\004' | script -qec '\"$tool\" - t.sim; echo \"status $?\"' "
            "/dev/null "
            "| "
            "grep -ac 'status 0'",
            {.cwd = dir.path()});
        EXPECT_EQ(run.out, "1\n");
        EXPECT_EQ(read_file(dir / "t.sim"), std::string("\0\0", 2));
        fs::remove(dir / "t.sim");
    }
    if (!running_as_root()) GTEST_SKIP() << "mknod needs root";
    // Device nodes are made in the test's own directory: a fault in the output path must never
    // be able to replace a system device.
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    expect_silent_success(run_tool({"p.hex", "null"}, {.cwd = dir.path()}));
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
    expect_silent_success(run_tool({"null", "null"}, {.cwd = dir.path()}));
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
    EXPECT_EQ(names_in(dir.path()), (names{"null", "p.hex"}));
}

TEST(output, the_input_is_refused_as_output_by_any_name) {
    hex_dir dir;
    for (const std::string& script :
         {std::string("\"$tool\" p.hex /dev/stdout >> p.hex"), std::string("\"$tool\" - - < p.hex >> p.hex"),
          std::string("exec 3>>p.hex; \"$tool\" p.hex /dev/fd/3"),
          // Holding a FIFO open for writing, the run would wait for its own end of input
          // (the timeout only keeps such a fault from hanging the suite).
          std::string("mkfifo f.hex; cat p.hex > f.hex & timeout 60 \"$tool\" f.hex f.hex")}) {
        SCOPED_TRACE(script);
        const tool_run run = run_shell(script, {.cwd = dir.path()});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(": is the input file; not overwriting it\n"), std::string::npos) << run.err;
        EXPECT_EQ(read_file(dir / "p.hex"), overview_hex);
    }
}

TEST(output, closed_standard_streams_are_reported_and_never_written) {
    struct stream_case {
        std::string script;
        std::string err;
    };
    const std::vector<stream_case> cases = {
        {"\"$tool\" p.hex - >&-", "ihex2sim: (standard output): cannot write: bad file descriptor\n"},
        {"\"$tool\" p.hex /dev/stdout >&-", "ihex2sim: /dev/stdout: cannot write: bad file descriptor\n"},
        {"exec 9>&-; \"$tool\" p.hex /dev/fd/9", "ihex2sim: /dev/fd/9: cannot write: bad file descriptor\n"},
        {"\"$tool\" - out.sim <&-", "ihex2sim: (standard input): cannot read: bad file descriptor\n"},
        {"\"$tool\" /dev/stdin out.sim <&-", "ihex2sim: /dev/stdin: cannot read: bad file descriptor\n"},
        {"\"$tool\" /dev/fd/1 out.sim >&-", "ihex2sim: /dev/fd/1: cannot read: bad file descriptor\n"},
        {"\"$tool\" --help >&-", "ihex2sim: (standard output): cannot write: bad file descriptor\n"},
        {"\"$tool\" --version >/dev/full",
         "ihex2sim: (standard output): cannot write: no space left on device\n"},
        {"\"$tool\" --help >/dev/full",
         "ihex2sim: (standard output): cannot write: no space left on device\n"},
    };
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.script);
        hex_dir dir;
        const tool_run run = run_shell(c.script, {.cwd = dir.path()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(names_in(dir.path()), (names{"p.hex"}));
    }
    // With stderr closed, a diagnostic goes nowhere, and never into the SIM file.
    hex_dir dir;
    write_file(dir / "bad.hex", ":0300000002003BC0\nbad\n");
    EXPECT_EQ(run_shell("\"$tool\" bad.hex - 2>&- >out.sim", {.cwd = dir.path()}).status, 1);
    EXPECT_EQ(read_file(dir / "out.sim").find("ihex2sim"), std::string::npos);
    EXPECT_EQ(run_shell("\"$tool\" p.hex good.sim 2>&- <&-", {.cwd = dir.path()}).status, 0);
    EXPECT_EQ(read_file(dir / "good.sim"), overview_sim);
    // Standard error closed and named as the HEX file: what stands in for it is never read as
    // an empty HEX file.
    for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"}) {
        SCOPED_TRACE(name);
        const tool_run closed =
            run_shell("\"$tool\" " + std::string(name) + " closed.sim 2>&-", {.cwd = dir.path()});
        EXPECT_EQ(closed.status, 1);
        EXPECT_EQ(closed.err, "");
        EXPECT_FALSE(fs::exists(dir / "closed.sim"));
    }
    // What stands in for a closed stream is no null device: the null device itself still reads.
    EXPECT_EQ(run_shell("\"$tool\" /dev/null null.sim <&-", {.cwd = dir.path()}).status, 0);
    EXPECT_EQ(read_file(dir / "null.sim"), std::string("\0\0", 2));
}

TEST(output, names_in_diagnostics_stay_on_one_line) {
    hex_dir dir;
    expect_failure(run_tool({"two\nlines.hex", "x.sim"}, {.cwd = dir.path()}),
                   "ihex2sim: two\\nlines.hex: cannot open: no such file or directory");
    expect_failure(run_tool({"\x1b[2Jred\t\x7f.hex", "x.sim"}, {.cwd = dir.path()}),
                   "ihex2sim: \\x1b[2Jred\\t\\x7f.hex: cannot open: no such file or directory");
    const tool_run option = run_tool({"-\n\x1b[31mred"}, {.cwd = dir.path()});
    EXPECT_EQ(option.status, 2);
    EXPECT_EQ(option.err, "ihex2sim: unknown option '-\\n\\x1b[31mred'; try 'ihex2sim --help'\n");
    write_file(dir / "bad\rname.hex", "Z\n");
    expect_failure(
        run_tool({"bad\rname.hex", "x.sim"}, {.cwd = dir.path()}),
        "ihex2sim: bad\\x0dname.hex:1: line too short: a record needs at least 9 characters, found 1");
    EXPECT_EQ(names_in(dir.path()), (names{"bad\rname.hex", "p.hex"}));
}
#endif

TEST(output, empty_names_fail_before_anything_is_made) {
    hex_dir dir;
    expect_failure(run_tool({"p.hex", ""}, {.cwd = dir.path()}), "ihex2sim: the SIM file name is empty");
    expect_failure(run_tool({"", "x.sim"}, {.cwd = dir.path()}), "ihex2sim: the HEX file name is empty");
    EXPECT_EQ(names_in(dir.path()), (names{"p.hex"}));
}

#if !defined(_WIN32)
// A directory the user may not write: the temporary file, new file or replacement, is named as
// the obstacle, and the directory is left as it was.
TEST(output, a_read_only_directory_names_the_temporary_file_as_the_obstacle) {
    if (!running_as_root()) GTEST_SKIP() << "switching to an ordinary user needs root";
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing p.sim" : "a new p.sim");
        hex_dir dir;
        fs::create_directory(dir / "locked");
        if (replacing) {
            write_file(dir / "locked" / "p.sim", previous);
            fs::permissions(dir / "locked" / "p.sim", fs::perms::all);
        }
        fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        expect_failure(run_tool({"p.hex", "locked/p.sim"}, {.cwd = dir.path(), .unprivileged = true}),
                       "ihex2sim: locked/p.sim: cannot create its temporary file in " +
                           fs::canonical(dir / "locked").string() + "/: permission denied");
        if (replacing) {
            EXPECT_EQ(read_file(dir / "locked" / "p.sim"), previous);
        }
        EXPECT_EQ(names_in(dir / "locked"), replacing ? names{"p.sim"} : names{});
        EXPECT_EQ(read_file(dir / "p.hex"), overview_hex);
    }
}
#else
// Windows has its own rows for names, devices and read-only files, in windows_test.
TEST(output, posix_only_cases) {
    GTEST_SKIP() << "bash scripts, descriptors in /proc, symbolic link rules, ulimit, ACL entries, setpriv, "
                    "mknod and control characters in names are POSIX's";
}
#endif

}  // namespace
}  // namespace ihex2sim::testing
