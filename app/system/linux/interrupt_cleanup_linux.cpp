#include "app/system/interrupt_cleanup.hpp"
#include "app/system/linux/linux_files.hpp"
#include "app/system/terminal_output.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace ihex2sim {
namespace {

// The signals that end a process unless caught: interrupts, kills, timers, limits. Not the
// faults of a broken program (SIGSEGV, SIGABRT, ...), which leave it nothing safe to do, and
// not SIGXFSZ, which the run ignores so that a file-size limit becomes a failed write.
constexpr std::array<int, 14> ending_signals{SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                                             SIGUSR2,   SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU,
                                             SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

bool ends_the_process(int signal_number) {
    return std::find(ending_signals.begin(), ending_signals.end(), signal_number) != ending_signals.end() ||
           (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX);
}

// A signal handler can reach nothing but static data: the files to remove.
struct recorded_file {
    std::array<char, NAME_MAX + 1> name{};
    volatile sig_atomic_t directory = -1;  // -1: a free slot
};

struct cleanup_state {
    std::array<recorded_file, temporary_files_recorded> files{};
    bool handlers_installed = false;
    int holds = 0;  // the interrupts_held guards alive
    sigset_t unheld{};
};

cleanup_state state;

extern "C" void remove_temporary_and_stop(int signal_number) {
    restore_terminal_now();
    remove_temporary_now();
    // Ends the process by the same signal, so that the caller sees how it ended.
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (ends_the_process(signal_number)) sigaddset(&set, signal_number);
    return set;
}

// The handlers, once, when the first named temporary file appears: an unnamed one, or none,
// leaves nothing for a signal to clean up. One call per signal sets the handler and tells
// what it replaced; a signal the caller ignores is given back its SIG_IGN.
void install_handlers() {
    struct sigaction handler {};
    handler.sa_handler = remove_temporary_and_stop;
    handler.sa_mask = interrupt_set();  // one clean-up at a time
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (!ends_the_process(signal_number)) continue;
        struct sigaction previous {};
        if (sigaction(signal_number, &handler, &previous) == 0 && previous.sa_handler == SIG_IGN)
            sigaction(signal_number, &previous, nullptr);
    }
    state.handlers_installed = true;
}

}  // namespace

void remove_temporary_now() {
    for (recorded_file& file : state.files) {
        if (file.directory >= 0) unlinkat(file.directory, file.name.data(), 0);
        file.directory = -1;
    }
}

// The process ends soon after the run: nothing to give back at its end.
void arm_interrupt_cleanup() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void disarm_interrupt_cleanup() {}

// The mask as it was before the outermost guard, given back when that guard ends.
interrupts_held::interrupts_held() {
    if (state.holds++ > 0) return;
    const sigset_t held = interrupt_set();
    sigprocmask(SIG_BLOCK, &held, &state.unheld);
}

interrupts_held::~interrupts_held() {
    if (--state.holds == 0) sigprocmask(SIG_SETMASK, &state.unheld, nullptr);
}

void catch_ending_signals() {
    if (!state.handlers_installed) install_handlers();
}

void remember_temporary(int directory, const char* name) {
    catch_ending_signals();
    const auto free = std::find_if(state.files.begin(), state.files.end(),
                                   [](const recorded_file& file) { return file.directory < 0; });
    recorded_file& file = free != state.files.end() ? *free : state.files.back();
    const std::size_t size = std::min(std::strlen(name), file.name.size() - 1);
    std::memcpy(file.name.data(), name, size);
    file.name[size] = '\0';
    file.directory = directory;
}

void forget_temporary(int directory, const char* name) {
    for (recorded_file& file : state.files)
        if (file.directory == directory && std::strcmp(file.name.data(), name) == 0) file.directory = -1;
}

}  // namespace ihex2sim
