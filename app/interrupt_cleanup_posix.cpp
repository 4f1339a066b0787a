#include "app/interrupt_cleanup.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace ihex2sim {
namespace {

constexpr std::array<int, 4> interrupts{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler can reach nothing but static data: the file to remove, and what each
// signal did before the run armed the clean-up.
struct cleanup_state {
    std::array<char, NAME_MAX + 1> name{};
    volatile sig_atomic_t directory = -1;  // -1: no temporary file
    std::array<struct sigaction, interrupts.size()> previous{};
    std::array<bool, interrupts.size()> installed{};
    struct sigaction previous_xfsz {};
    sigset_t unheld{};
};

cleanup_state state;

}  // namespace

void remove_temporary_now() {
    if (state.directory >= 0) unlinkat(state.directory, state.name.data(), 0);
    state.directory = -1;
}

namespace {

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
    for (const int signal_number : interrupts) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

void arm_interrupt_cleanup() {
    struct sigaction handler {};
    handler.sa_handler = remove_temporary_and_stop;
    handler.sa_mask = interrupt_set();  // one clean-up at a time
    for (std::size_t i = 0; i < interrupts.size(); ++i) {
        struct sigaction& previous = state.previous[i];
        state.installed[i] =
            sigaction(interrupts[i], nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN;
        if (state.installed[i]) sigaction(interrupts[i], &handler, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &state.previous_xfsz);
}

void disarm_interrupt_cleanup() {
    for (std::size_t i = 0; i < interrupts.size(); ++i)
        if (state.installed[i]) sigaction(interrupts[i], &state.previous[i], nullptr);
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
