/*
 * Carries an output from open through write to commit, and discards it on any other way out. A
 * non-empty temp_name is the sign that a temporary file still has to be put in place or removed.
 * Commit clears it once the file stands in place, so the discard that ends every commit, and the
 * destructor's after it, leave the finished SIM file alone.
 */
#include "app/system/sim_output.hpp"

#include <algorithm>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/sim_output_steps.hpp"

namespace ihex2sim {

opened_output output_opened(sim_output& output) { return {std::move(output), {}}; }

opened_output output_failed(sim_output& output, run_result status) {
    discard_sim_output(output);
    return {std::move(output), std::move(status)};
}

bool overwrites_input(const file_identity& output, const file_identity& input) {
    return (input.regular || input.pipe) && same_file(output, input);
}

std::string_view name_cut_to(std::string_view final_name, std::size_t most) {
    std::size_t kept = std::min(final_name.size(), most);
    // A byte of the form 10xxxxxx continues a character. "aé.sim" cut to 2 bytes would split the é
    // (C3 A9), so kept steps back from 2 to 1 and "a" is left.
    while (kept > 0 && kept < final_name.size() &&
           (static_cast<unsigned char>(final_name[kept]) & 0xC0) == 0x80)
        --kept;
    return final_name.substr(0, kept);
}

opened_output refuse_input(sim_output& output) {
    return output_failed(output,
                         failure(shown_name(output.name) + ": is the input file; not overwriting it"));
}

void discard_sim_output(sim_output& output) {
    close_output_file(output);
    if (!output.temp_name.empty()) {
        // Held until the record is cleared, so that an interrupt between the two steps cannot
        // remove by name a file already gone.
        const interrupts_held held;
        remove_temporary_file(output);
        forget_temporary();
        output.temp_name.clear();
    }
    close_output_directory(output);
}

owned_sim_output::owned_sim_output() { arm_interrupt_cleanup(); }

owned_sim_output::~owned_sim_output() {
    discard_sim_output(output_);
    disarm_interrupt_cleanup();
}

run_result owned_sim_output::open(std::string_view fnameout, const file_identity& input,
                                  const standard_streams& streams) {
    opened_output opened = open_sim_output(fnameout, input, streams);
    output_ = std::move(opened.output);
    return std::move(opened.status);
}

run_result owned_sim_output::write(std::span<const std::uint8_t> bytes) { return write_sim(output_, bytes); }

run_result owned_sim_output::commit() {
    run_result status = close_written_file(output_);
    // After a failed close temp_name stays set, and the discard below removes the incomplete file.
    if (status.ok && !output_.temp_name.empty()) {
        int error = 0;
        {
            const interrupts_held held;
            error = put_temporary_in_place(output_);
            if (error == 0) {
                forget_temporary();
                output_.temp_name.clear();
            }
        }
        if (error != 0) status = system_failure(output_.name, "cannot replace", error);
    }
    discard_sim_output(output_);
    return status;
}

}  // namespace ihex2sim
