#include "tests/support/tool_run.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ihex2sim::testing {
namespace fs = std::filesystem;

namespace {

std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// In the child: the standard streams, limits and directory the options ask for, then exec.
[[noreturn]] void exec_child(std::vector<std::string> words, const tool_options& options,
                             const std::string& out, const std::string& err) {
    const std::string in = options.stdin_path.empty() ? "/dev/null" : options.stdin_path.string();
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    umask(022);
    if (options.file_size_limit >= 0) {
        // SIGXFSZ keeps its default action: the tool itself must turn it into a failed write.
        const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                           static_cast<rlim_t>(options.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv = argv_of(words);
    execvp(argv[0], argv.data());
    _exit(127);
}

int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

tool_run run_program(const std::vector<std::string>& argv, const tool_options& options) {
    temp_dir capture;
    const fs::path out_path = capture / "stdout";
    const fs::path err_path = capture / "stderr";
    std::vector<std::string> words;
    if (options.unprivileged)
        words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    words.insert(words.end(), argv.begin(), argv.end());
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) exec_child(words, options, out_path, err_path);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    tool_run run;
    run.status = exit_status(wait_status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

tool_run run_tool(const std::vector<std::string>& args, const tool_options& options) {
    std::vector<std::string> argv{IHEX2SIM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, options);
}

int start_tool(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> words{IHEX2SIM_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    tool_options options;
    options.cwd = cwd;
    if (child == 0) exec_child(words, options, "/dev/null", "/dev/null");
    return child;
}

tool_run run_shell(const std::string& script, const tool_options& options) {
    return run_program({"bash", "-c", "export tool='" IHEX2SIM_BINARY "'\n" + script}, options);
}

bool have_program(const std::string& name) {
    return run_program({"sh", "-c", "command -v " + name}).status == 0;
}

temp_dir::temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "ihex2sim-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string hex_dump(const std::string& bytes) {
    std::string dump;
    char pair[4];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        if (!dump.empty()) dump += ' ';
        dump += pair;
    }
    return dump;
}

std::string from_hex_dump(const std::string& dump) {
    std::istringstream lines(dump);
    std::string bytes;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) bytes += static_cast<char>(std::stoul(word, nullptr, 16));
    }
    return bytes;
}

}  // namespace ihex2sim::testing
