// Running the built ihex2sim binary in tests, and the files around it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ihex2sim::testing {

struct tool_options {
    std::filesystem::path cwd;         // empty: the test's own working directory
    std::filesystem::path stdin_path;  // empty: /dev/null (NUL on Windows)
    bool unprivileged = false;         // POSIX: run as nobody (65534), as a user without root's rights
    long file_size_limit = -1;         // POSIX: bytes a file written may grow to (RLIMIT_FSIZE); -1: none
    long address_space_limit = -1;     // POSIX: bytes of address space the tool may map (RLIMIT_AS); -1: none
    bool stdout_closed = false;        // Windows: the child starts with no standard output handle
    void* stderr_handle = nullptr;     // Windows: the child's standard error (a console buffer) instead of
                                       // a pipe; err then stays empty
};

struct tool_run {
    int status = -1;  // exit status, or 128 + signal; on Windows the exit code
    std::string out;
    std::string err;
};

// Runs the binary with args and waits for it.
tool_run run_tool(const std::vector<std::string>& args, const tool_options& options = {});

// Runs the built sim2ihex binary with args and waits for it.
tool_run run_sim2ihex(const std::vector<std::string>& args, const tool_options& options = {});

// Runs any program (argv[0] a path or a name looked up in PATH) and waits for it.
tool_run run_program(const std::vector<std::string>& argv, const tool_options& options = {});

// POSIX only, as the tests that use them:
// Runs a bash script in which $tool is the binary's path, for what only a shell sets up:
// closed or appending streams, descriptors, process substitution, ulimit, traps.
tool_run run_shell(const std::string& script, const tool_options& options = {});

// POSIX: the binary's path for a shell or a program that an ordinary user runs, as run_shell
// and run_tool give it with `unprivileged`: a copy in a directory open to every user, which the
// user reaches wherever the build folder is (a checkout in a private directory); empty where
// no copy can be reached either (TMPDIR is private too), and a test then skips.
const std::string& binary_for_an_ordinary_user();

// The start of a run_shell line that runs the tool under strace. LeakSanitizer cannot work
// under ptrace: a sanitized build's leak check (the other checks stay) is left out there.
inline const std::string exec_strace =
    "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; exec strace -qq -f -o /dev/null ";

// Starts the binary with args in cwd, its output thrown away; the caller waits for it.
int start_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// Whether a program is installed (found in PATH).
bool have_program(const std::string& name);

// Whether the tests run with root's rights (never on Windows), as a few cases need.
bool running_as_root();

enum class system_fault { no_such_file, is_directory, access_denied };

// The system's words for a fault, as the tool's diagnostics end with them.
std::string system_words(system_fault fault);

// Whether the tests run on Windows (under Wine in CI): the cases of what only POSIX has
// (signals, the shell, setpriv, mknod, ACL entries) are left out there.
#if defined(_WIN32)
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// Whether the tests run under an emulator (qemu for a Linux cross build, Wine for Windows): a
// signal sent to the program then reaches the emulator first.
inline constexpr bool under_an_emulator = IHEX2SIM_UNDER_EMULATOR != 0;

// Paths and names in UTF-8, as the tool takes them (a std::string is the ANSI code page's on
// Windows, to std::filesystem).
std::filesystem::path utf8_path(const std::string& name);
std::string utf8_name(const std::filesystem::path& path);

// A fresh directory, removed with everything in it when the object goes.
class temp_dir {
public:
    temp_dir();
    explicit temp_dir(const std::filesystem::path& parent);  // POSIX only: in that directory
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / utf8_path(name); }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace ihex2sim::testing
