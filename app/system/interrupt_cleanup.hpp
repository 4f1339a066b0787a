// Removing the temporary SIM file when a signal ends the run (Ctrl-C, a hang-up, a polite
// kill, Ctrl-\, a timer, a CPU limit; on Windows Ctrl-C, Ctrl-Break and the console closed),
// and the process then ending by that same signal (on Windows with the exit status of that
// event), as its caller expects.
//
// The run arms the clean-up before it creates any file and disarms it at its end (on POSIX,
// where the process ends with the run, the handlers are set only when the first named
// temporary file is recorded, and nothing is given back). The temporary file is recorded, and
// later forgotten, with interrupts held off (interrupts_held), so that there is no moment at which it exists
// unrecorded. A signal the caller ignores stays ignored.
#pragma once

#include "app/system/platform.hpp"

namespace ihex2sim {

// Also makes a write beyond the file-size limit fail with an error instead of a signal, so
// that it is reported and cleaned up like any other failed write.
void arm_interrupt_cleanup();
void disarm_interrupt_cleanup();

// Interrupts held off for the guard's life: one that comes meanwhile waits until the outermost
// guard ends. A guard inside another holds nothing more (on Windows the hold is a lock, which
// the same thread may not take twice).
class interrupts_held {
public:
    interrupts_held();
    ~interrupts_held();
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;
};

// The files the clean-up removes are recorded and forgotten by each system's own
// remember_temporary and forget_temporary (declared in linux_files.hpp and windows_files.hpp: a
// name in a directory, or a path), with interrupts held; a run may hold several (--split).

// Removes the recorded temporary files at once, for a run that must end where it stands (out of
// memory). Safe to call from anywhere, a signal handler included.
void remove_temporary_now();

}  // namespace ihex2sim
