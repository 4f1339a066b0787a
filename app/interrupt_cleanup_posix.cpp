#include "app/interrupt_cleanup.hpp"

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

// A signal handler can reach nothing but static data: the file to remove, and what each
// signal did before the run armed the clean-up.
struct cleanup_state {
    std::array<char, NAME_MAX + 1> name{};
    volatile sig_atomic_t directory = -1;  // -1: no temporary file
    std::array<struct sigaction, NSIG> previous{};
    std::array<bool, NSIG> installed{};
    struct sigaction previous_xfsz {};
    sigset_t unheld{};
};

cleanup_state state;

extern "C" void remove_temporary_and_stop(int signal_number) {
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

}  // namespace

void remove_temporary_now() {
    if (state.directory >= 0) unlinkat(state.directory, state.name.data(), 0);
    state.directory = -1;
}

void arm_interrupt_cleanup() {
    struct sigaction handler {};
    handler.sa_handler = remove_temporary_and_stop;
    handler.sa_mask = interrupt_set();  // one clean-up at a time
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (!ends_the_process(signal_number)) continue;
        struct sigaction& previous = state.previous[signal_number];
        state.installed[signal_number] =
            sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN;
        if (state.installed[signal_number]) sigaction(signal_number, &handler, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &state.previous_xfsz);
}

void disarm_interrupt_cleanup() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (state.installed[signal_number]) sigaction(signal_number, &state.previous[signal_number], nullptr);
    state.installed = {};
    sigaction(SIGXFSZ, &state.previous_xfsz, nullptr);
}

void hold_interrupts() {
    const sigset_t held = interrupt_set();
    sigprocmask(SIG_BLOCK, &held, &state.unheld);
}

void release_interrupts() { sigprocmask(SIG_SETMASK, &state.unheld, nullptr); }

void remember_temporary(native_handle directory, const char* name) {
    const std::size_t size = std::min(std::strlen(name), state.name.size() - 1);
    std::memcpy(state.name.data(), name, size);
    state.name[size] = '\0';
    state.directory = directory;
}

void forget_temporary() { state.directory = -1; }

}  // namespace ihex2sim
