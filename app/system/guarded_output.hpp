// An output with the interrupt clean-up armed for as long as a temporary file may exist, and
// discarded on any way out but a commit, an exception included.
#pragma once

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/sim_output.hpp"

namespace ihex2sim {

struct guarded_output {
    sim_output output;

    guarded_output() { arm_interrupt_cleanup(); }
    ~guarded_output() {
        discard_sim_output(output);
        disarm_interrupt_cleanup();
    }
    guarded_output(const guarded_output&) = delete;
    guarded_output& operator=(const guarded_output&) = delete;
};

}  // namespace ihex2sim
