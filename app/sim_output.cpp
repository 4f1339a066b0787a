#include "app/sim_output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ihex2sim {
namespace {

constexpr int max_link_hops = 40;  // as many as the kernel follows

// The temporary file being written, for the handler of an interrupt to remove: a signal
// handler can reach nothing but static data. Set once a temporary file exists, cleared when
// it is renamed or removed.
std::array<char, PATH_MAX> interrupted_temp{};
volatile sig_atomic_t temp_pending = 0;

extern "C" void remove_temp_and_stop(int signal_number) {
    if (temp_pending != 0) unlink(interrupted_temp.data());
    // Ends the process by the same signal, so that the caller sees how it ended.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Ctrl-C, a terminal hang-up or a polite kill removes the temporary file; SIGKILL cannot be
// caught, and leaves it behind.
void remove_temp_on_interrupt(const std::string& temp) {
    if (temp.size() >= interrupted_temp.size()) return;
    temp.copy(interrupted_temp.data(), temp.size());
    interrupted_temp[temp.size()] = '\0';
    temp_pending = 1;
    struct sigaction handler {};
    handler.sa_handler = remove_temp_and_stop;
    sigemptyset(&handler.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller ignores (nohup, a background job) stays ignored.
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaction(signal_number, &handler, nullptr);
    }
}

void temp_gone() { temp_pending = 0; }

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path a write to `path` would land on: its symbolic links followed, as open would, so
// that the SIM file replaces the link's target rather than the link.
std::string follow_links(std::string path) {
    std::array<char, PATH_MAX> target{};
    for (int hop = 0; hop < max_link_hops; ++hop) {
        const ssize_t size = readlink(path.c_str(), target.data(), target.size());
        if (size < 0 || static_cast<std::size_t>(size) == target.size()) return path;
        std::string link(target.data(), static_cast<std::size_t>(size));
        path = link.front() == '/' ? link : directory_of(path) + link;
    }
    return path;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

run_result refuse_input(const sim_output& output) {
    return {false, output.name + ": is the input file; not overwriting it"};
}

opened_output opened(sim_output& output) { return {std::move(output), {}}; }

// The status is made before output is moved from: it names the output.
opened_output failed(sim_output& output, run_result status) {
    discard_sim_output(output);
    return {std::move(output), std::move(status)};
}

// Devices, pipes and standard output are written as they are: they cannot be replaced.
opened_output open_direct(sim_output output, const struct stat& input) {
    if (output.fd < 0) output.fd = open(output.path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (output.fd < 0) return failed(output, system_failure(output.name, "cannot open", errno));
    struct stat target {};
    if (fstat(output.fd, &target) == 0 && same_file(target, input))
        return failed(output, refuse_input(output));
    return opened(output);
}

opened_output open_temporary(sim_output output, mode_t mode) {
    const std::string directory = directory_of(output.path);
    std::string temp = directory + "." + output.path.substr(directory.size()) + ".tmp-XXXXXX";
    output.fd = mkostemp(temp.data(), O_CLOEXEC);
    if (output.fd < 0) return failed(output, system_failure(output.name, "cannot create", errno));
    remove_temp_on_interrupt(temp);
    output.temp_path = std::move(temp);
    if (fchmod(output.fd, mode) != 0)
        return failed(output, system_failure(output.name, "cannot create", errno));
    return opened(output);
}

}  // namespace

opened_output open_sim_output(std::string_view fnameout, const struct stat& input) {
    sim_output output;
    output.name = fnameout;
    if (fnameout == "-") {
        output.name = "(standard output)";
        output.fd = STDOUT_FILENO;
        return open_direct(std::move(output), input);
    }
    output.path = follow_links(output.name);
    struct stat existing {};
    if (stat(output.path.c_str(), &existing) != 0) return open_temporary(std::move(output), new_file_mode());
    if (same_file(existing, input)) return failed(output, refuse_input(output));
    if (S_ISDIR(existing.st_mode))
        return failed(output, system_failure(output.name, "cannot create", EISDIR));
    if (!S_ISREG(existing.st_mode)) return open_direct(std::move(output), input);
    // A file the user may not write stays protected, as opening it for writing would keep it.
    if (access(output.path.c_str(), W_OK) != 0)
        return failed(output, system_failure(output.name, "cannot open", errno));
    return open_temporary(std::move(output), existing.st_mode & 07777);
}

run_result write_sim(sim_output& output, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(output.fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return system_failure(output.name, "cannot write", written < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

run_result commit_sim_output(sim_output& output) {
    // A write can fail as late as the close (a full disk over NFS, say).
    const int closed = close(output.fd);
    output.fd = -1;
    if (closed != 0) {
        run_result status = system_failure(output.name, "cannot write", errno);
        discard_sim_output(output);
        return status;
    }
    if (!output.temp_path.empty() && rename(output.temp_path.c_str(), output.path.c_str()) != 0) {
        run_result status = system_failure(output.name, "cannot replace", errno);
        discard_sim_output(output);
        return status;
    }
    temp_gone();
    output.temp_path.clear();
    return {};
}

void discard_sim_output(sim_output& output) {
    if (output.fd >= 0) close(output.fd);
    output.fd = -1;
    if (!output.temp_path.empty()) unlink(output.temp_path.c_str());
    temp_gone();
    output.temp_path.clear();
}

}  // namespace ihex2sim
