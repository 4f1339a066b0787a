#include <windows.h>

#include <array>
#include <cwchar>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/windows/windows_files.hpp"

namespace ihex2sim {
namespace {

// The console runs the control handler on a thread of its own: the run's hold on interrupts is
// a lock that the handler takes before it removes the file.
struct cleanup_state {
    SRWLOCK lock = SRWLOCK_INIT;
    std::array<wchar_t, 32768> path{};  // the longest path the system takes
    volatile bool recorded = false;
    int holds = 0;  // the interrupts_held guards alive
};

cleanup_state state;

// Ctrl-C, Ctrl-Break, the console window closed, a log-off or shut-down. The lock is kept: the
// run must not create or rename a file while the process ends. The process ends here, with
// the status Windows' own handler gives (STATUS_CONTROL_C_EXIT), which some hosts do not
// give (Wine's ends with 0): a caller must never take an interrupted run for a success.
BOOL WINAPI remove_temporary_and_stop(DWORD) {
    AcquireSRWLockExclusive(&state.lock);
    remove_temporary_now();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

// A Ctrl-C the caller ignores (a process started in a new group) never reaches the handler.
void arm_interrupt_cleanup() { SetConsoleCtrlHandler(remove_temporary_and_stop, TRUE); }
void disarm_interrupt_cleanup() { SetConsoleCtrlHandler(remove_temporary_and_stop, FALSE); }

// The lock is not recursive: only the outermost guard takes it. The guards live on the run's
// thread alone, so the count needs no lock of its own.
interrupts_held::interrupts_held() {
    if (state.holds++ == 0) AcquireSRWLockExclusive(&state.lock);
}

interrupts_held::~interrupts_held() {
    if (--state.holds == 0) ReleaseSRWLockExclusive(&state.lock);
}

void remember_temporary(const char* path) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, path, -1, state.path.data(), state.path.size());
    state.recorded = size > 0;
}

void forget_temporary(const char* path) {
    std::array<wchar_t, 32768> wide{};
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), static_cast<int>(wide.size())) > 0 &&
        std::wcscmp(wide.data(), state.path.data()) == 0)
        state.recorded = false;
}

// The file is open, marked for deletion, until just before it is put in place: it goes when
// the process's handle closes. Removed by name too, for the moment after the mark is cleared.
void remove_temporary_now() {
    if (state.recorded) DeleteFileW(state.path.data());
    state.recorded = false;
}

}  // namespace ihex2sim
