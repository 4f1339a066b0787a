#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace fs = std::filesystem;

namespace {

// The pointers lead into words, which must outlive the result unchanged; execvp needs the closing
// null.
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// A limit of a resource, soft and hard alike; -1: none.
void set_limit(int resource, long limit) {
    if (limit < 0) return;
    const rlimit both{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(resource, &both);
}

// In the child: the standard streams, limits and directory the options ask for, then exec.
[[noreturn]] void exec_child(std::vector<std::string> words, const tool_options& options,
                             const std::string& out, const std::string& err) {
    const std::string in = options.stdin_path.empty() ? "/dev/null" : options.stdin_path.string();
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // A failed setup ends as status 126 and a failed exec as 127, as in a shell. _exit skips the
    // exit handlers and stream buffers copied from the test.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    // The originals must not reach the tool: a test that names a descriptor through /proc or
    // /dev/fd would find them there.
    for (const int opened : {in_fd, out_fd, err_fd})
        if (opened > STDERR_FILENO) close(opened);
    // Fixes the modes of files the tool creates whatever the caller's mask: 0666 becomes 0644.
    umask(022);
    // SIGXFSZ keeps its default action: the tool itself must turn it into a failed write.
    set_limit(RLIMIT_FSIZE, options.file_size_limit);
    set_limit(RLIMIT_AS, options.address_space_limit);
    // Changed after the streams are open: a relative stdin_path starts from the test's directory,
    // a relative program path from cwd.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv = argv_of(words);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Exit 3 gives 3; death by SIGKILL (9) gives 137.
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
    // Under qemu the emulator, started as that user, opens the binary itself.
    if (options.unprivileged && argv.at(0) == IHEX2SIM_BINARY && !binary_for_an_ordinary_user().empty())
        words.at(4) = binary_for_an_ordinary_user();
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

// A program that could not be started shows only in the status the caller gets from waiting on the
// pid.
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

// A script run with root's rights names /dev/stdout, /dev/fd/N and the like as the files it
// converts to: it runs in a mount namespace of its own where /dev is read-only (its devices
// still work, and /dev/pts and /dev/shm are mounts of their own), so that a fault in the
// output path can fail the test but never replace a name of the machine's /dev.
bool devices_read_only_for_root() {
    static const bool can = running_as_root() && have_program("unshare");
    return can;
}

tool_run run_shell(const std::string& script, const tool_options& options) {
    const std::string tool = options.unprivileged ? binary_for_an_ordinary_user() : IHEX2SIM_BINARY;
    const std::string body = "export tool='" + tool + "'\n" + script;
    if (options.unprivileged || !devices_read_only_for_root())
        return run_program({"bash", "-c", body}, options);
    return run_program({"unshare", "-m", "bash", "-c",
                        "mount --rbind /dev /dev && mount -o remount,bind,ro /dev || exit 125\n" + body},
                       options);
}

// setpriv itself starts a program with root's rights to reach it, but a shell, strace or qemu
// run as an ordinary user cannot reach a build folder in a private directory (a clone in
// root's home, or in a folder of mktemp -d): they are given a copy in a directory open to every
// user.
const std::string& binary_for_an_ordinary_user() {
    static const temp_dir open_to_all;
    static const std::string copy = [] {
        fs::permissions(open_to_all.path(), fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
        const fs::path path = open_to_all / "ihex2sim";
        fs::copy_file(IHEX2SIM_BINARY, path);
        tool_options unprivileged;
        unprivileged.unprivileged = true;
        const bool reachable =
            run_program({"sh", "-c", "test -x \"$0\"", path.string()}, unprivileged).status == 0;
        return reachable ? path.string() : std::string();
    }();
    return copy;
}

bool have_program(const std::string& name) {
    return run_program({"sh", "-c", "command -v " + name}).status == 0;
}

temp_dir::temp_dir() : temp_dir(fs::temp_directory_path()) {}

temp_dir::temp_dir(const fs::path& parent) {
    // mkdtemp writes the final name over the six X's, so it needs a string it may change.
    std::string pattern = (parent / "ihex2sim-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

bool running_as_root() { return geteuid() == 0; }

std::string system_words(system_fault fault) {
    switch (fault) {
        case system_fault::no_such_file: return "no such file or directory";
        case system_fault::is_directory: return "is a directory";
        case system_fault::access_denied: return "permission denied";
    }
    return {};
}

}  // namespace ihex2sim::testing
