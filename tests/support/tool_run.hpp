// Running the built ihex2sim binary in tests, and the files around it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ihex2sim::testing {

struct tool_options {
    std::filesystem::path cwd;         // empty: the test's own working directory
    std::filesystem::path stdin_path;  // empty: /dev/null
    bool unprivileged = false;         // run as nobody (65534), as a user without root's rights
    long file_size_limit = -1;         // bytes a file written may grow to (RLIMIT_FSIZE); -1: none
};

struct tool_run {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the binary with args and waits for it.
tool_run run_tool(const std::vector<std::string>& args, const tool_options& options = {});

// Runs any program (argv[0] a path or a name looked up in PATH) and waits for it.
tool_run run_program(const std::vector<std::string>& argv, const tool_options& options = {});

// Runs a bash script in which $tool is the binary's path, for what only a shell sets up:
// closed or appending streams, descriptors, process substitution, ulimit, traps.
tool_run run_shell(const std::string& script, const tool_options& options = {});

// Starts the binary with args in cwd, its output thrown away; the caller waits for it.
int start_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// Whether a program is installed (found in PATH).
bool have_program(const std::string& name);

// A fresh directory, removed with everything in it when the object goes.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// "00 06 42 ..." for bytes, and back (text after a '#' on a line is a comment).
std::string hex_dump(const std::string& bytes);
std::string from_hex_dump(const std::string& dump);

}  // namespace ihex2sim::testing
