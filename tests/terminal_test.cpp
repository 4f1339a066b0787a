// A terminal device as the output, on pseudo-terminals in their default settings (output
// processing on, a line feed sent as CR LF): the bytes read from the other side are the SIM
// file's, byte for byte, and the settings are as they were afterwards, also when the run fails
// or a signal ends it. Only each pseudo-terminal's own slave path is named, never /dev/tty.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal, its slave held open here so that its settings can be read between runs.
class pseudo_terminal {
public:
    pseudo_terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pty");
        slave_path_ = ptsname(master_);
        slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0) throw std::runtime_error("cannot open " + slave_path_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~pseudo_terminal() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    bool made() const { return slave_ >= 0; }  // not where the system has no pseudo-terminals
    const std::string& path() const { return slave_path_; }

    termios settings() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }
    void set(const termios& settings) const { tcsetattr(slave_, TCSANOW, &settings); }

    // What the other side has received: `size` bytes, or what came within 10 s (the kernel
    // hands a pseudo-terminal's bytes on in the background).
    std::string received(std::size_t size) const {
        std::string got;
        pollfd ready{master_, POLLIN, 0};
        while (got.size() < size && poll(&ready, 1, 10'000) > 0) {
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Bytes that are there now, without waiting.
    std::string pending() const {
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// A record of two line feeds, which output processing would send as CR LF CR LF.
const std::string line_feeds_hex = ":020000000A0AEA\n:00000001FF\n";
const std::string line_feeds_sim = from_hex_dump("00 05 42 00 00 0A 0A FF FF FF 00 00");

TEST(terminal, a_pseudo_terminal_gets_the_sim_bytes_exactly) {
    temp_dir dir;
    write_file(dir / "nl.hex", line_feeds_hex);
    write_file(dir / "nl.sim", line_feeds_sim);
    pseudo_terminal pty;
    if (!pty.made()) GTEST_SKIP() << "no pseudo-terminals here";
    const termios before = pty.settings();
    ASSERT_NE(before.c_oflag & OPOST, 0u) << "a pseudo-terminal starts with output processing on";
    struct run_case {
        std::string what;
        bool sim2ihex;
        std::string script;
        std::string bytes;
    };
    const run_case cases[] = {
        {"named", false, "exec \"$tool\" nl.hex " + pty.path(), line_feeds_sim},
        {"named, strict", false, "exec \"$tool\" --strict nl.hex " + pty.path(), line_feeds_sim},
        {"standard output sent there", false, "exec \"$tool\" nl.hex - > " + pty.path(), line_feeds_sim},
        {"sim2ihex's text", true, "exec \"$sim2ihex\" nl.sim " + pty.path(),
         ":020000000A0AEA\n:00000001FF\n"},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.what);
        const tool_run run =
            run_shell("sim2ihex='" + std::string(SIM2IHEX_BINARY) + "'; " + c.script, {.cwd = dir.path()});
        expect_silent_success(run);
        EXPECT_EQ(hex_dump(pty.received(c.bytes.size())), hex_dump(c.bytes));
        EXPECT_EQ(pty.pending(), "");
        EXPECT_TRUE(same_settings(pty.settings(), before));
    }
    EXPECT_EQ(names_in(dir.path()), (names{"nl.hex", "nl.sim"}));
}

// A run that fails writes nothing there and leaves the settings as they were. (A terminal of
// 7-bit characters, which the run refuses, cannot be made of a pseudo-terminal: Linux keeps
// those at 8 bits.)
TEST(terminal, a_failed_run_leaves_the_settings) {
    temp_dir dir;
    write_file(dir / "bad.hex", ":020000000A0AEA\nxyz\n");
    pseudo_terminal pty;
    if (!pty.made()) GTEST_SKIP() << "no pseudo-terminals here";
    const termios before = pty.settings();
    expect_failure(
        run_tool({"bad.hex", pty.path()}, {.cwd = dir.path()}),
        "ihex2sim: bad.hex:2: found 'y' at column 2, expected a hexadecimal digit of the byte count");
    EXPECT_TRUE(same_settings(pty.settings(), before));
    EXPECT_EQ(pty.pending(), "");
}

// A terminal whose settings cannot be read (an error other than "not a terminal", as strace makes
// it here) may be one that rewrites the bytes: refused before anything is written.
TEST(terminal, unreadable_settings_of_a_terminal_are_refused) {
    if (!have_program("strace")) GTEST_SKIP() << "strace is not installed";
    temp_dir dir;
    write_file(dir / "nl.hex", ":020000000A0AEA\n");
    pseudo_terminal pty;
    if (!pty.made()) GTEST_SKIP() << "no pseudo-terminals here";
    const termios before = pty.settings();
    const tool_run run = run_shell(
        exec_strace + "-e trace=ioctl -e inject=ioctl:error=EPERM:when=1+ \"$tool\" nl.hex " + pty.path(),
        {.cwd = dir.path()});
    expect_failure(run, "ihex2sim: " + pty.path() +
                            ": cannot read the terminal's settings: operation not permitted; make it pass "
                            "bytes as they are first: stty -F " +
                            pty.path() + " raw -echo cs8");
    EXPECT_EQ(pty.pending(), "");
    EXPECT_TRUE(same_settings(pty.settings(), before));
}

// A signal while the run holds the terminal: it ends by that signal, and the settings are back.
TEST(terminal, a_signal_gives_the_settings_back) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        temp_dir dir;
        ASSERT_EQ(mkfifo((dir / "in.hex").c_str(), 0600), 0);
        pseudo_terminal pty;
        if (!pty.made()) GTEST_SKIP() << "no pseudo-terminals here";
        const termios before = pty.settings();
        const int child = start_tool({"in.hex", pty.path()}, dir.path());
        const int input = open((dir / "in.hex").c_str(), O_WRONLY);
        ASSERT_GE(input, 0);
        // More than the start the run reads before it opens its output; then it waits for more.
        std::string lines;
        while (lines.size() < 4096) lines += data_line(16, 0x0100) + "\n";
        ASSERT_EQ(write(input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        bool taken = false;
        for (int wait = 0; wait < 2000 && !taken; ++wait) {
            taken = (pty.settings().c_oflag & OPOST) == 0;
            if (!taken) usleep(10'000);
        }
        EXPECT_TRUE(taken) << "the run never turned output processing off";
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        close(input);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_TRUE(same_settings(pty.settings(), before));
        EXPECT_EQ(names_in(dir.path()), (names{"in.hex"}));
    }
}

// "-" is refused where standard output is the user's own terminal: the device standard error
// shows, or the controlling terminal; sent to another terminal it is written.
TEST(terminal, standard_output_is_refused_only_on_the_users_terminal) {
    temp_dir dir;
    write_file(dir / "nl.hex", line_feeds_hex);
    pseudo_terminal pty;
    if (!pty.made()) GTEST_SKIP() << "no pseudo-terminals here";
    const std::string refusal =
        "ihex2sim: will not write binary SIM data to your terminal; name a SIM file, or a board's port "
        "(ihex2sim "
        "fw.hex /dev/ttyUSB0), or redirect standard output there (> /dev/ttyUSB0)";
    const tool_run shown = run_shell("\"$tool\" nl.hex - > " + pty.path() + " 2> " + pty.path() + "; echo $?",
                                     {.cwd = dir.path()});
    EXPECT_EQ(shown.out, "1\n");
    EXPECT_EQ(pty.received(refusal.size() + 2), refusal + "\r\n");
    if (have_program("setsid")) {
        const tool_run controlling = run_shell("setsid -w -c \"$tool\" nl.hex - < " + pty.path() + " > " +
                                                   pty.path() + " 2> err; echo $?; cat err",
                                               {.cwd = dir.path()});
        EXPECT_EQ(controlling.out, "1\n" + refusal + "\n");
        EXPECT_EQ(pty.pending(), "");
    }
    EXPECT_EQ(names_in(dir.path()), (names{"err", "nl.hex"}));
}

// The user's own terminal named as the SIM file is refused as "-" there is, naming it, before
// anything is written: as the controlling terminal (setsid -c makes the pseudo-terminal the
// child's), and as the device standard error shows.
TEST(terminal, the_users_own_terminal_named_as_the_sim_file_is_refused) {
    temp_dir dir;
    write_file(dir / "nl.hex", line_feeds_hex);
    pseudo_terminal pty;
    if (!pty.made()) GTEST_SKIP() << "no pseudo-terminals here";
    const termios before = pty.settings();
    const std::string refusal = "ihex2sim: " + pty.path() +
                                ": will not write binary SIM data to your terminal; name a SIM file, or a "
                                "board's port (ihex2sim fw.hex /dev/ttyUSB0), or redirect standard output "
                                "there (> /dev/ttyUSB0)";
    const tool_run shown =
        run_shell("\"$tool\" nl.hex " + pty.path() + " 2> " + pty.path() + "; echo $?", {.cwd = dir.path()});
    EXPECT_EQ(shown.out, "1\n");
    EXPECT_EQ(pty.received(refusal.size() + 2), refusal + "\r\n");
    if (have_program("setsid")) {
        const tool_run controlling = run_shell("setsid -w -c \"$tool\" --strict nl.hex " + pty.path() +
                                                   " < " + pty.path() + " 2> err; echo $?; cat err",
                                               {.cwd = dir.path()});
        EXPECT_EQ(controlling.out, "1\n" + refusal + "\n");
        EXPECT_EQ(pty.pending(), "");
    }
    EXPECT_TRUE(same_settings(pty.settings(), before));
    EXPECT_EQ(names_in(dir.path()), (names{"err", "nl.hex"}));
}

}  // namespace
}  // namespace ihex2sim::testing
