#include "app/system/sim_output.hpp"

#include <algorithm>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/sim_output_steps.hpp"

namespace ihex2sim {

opened_output opened(sim_output& output) { return {std::move(output), {}}; }

opened_output failed(sim_output& output, run_result status) {
    discard_sim_output(output);
    return {std::move(output), std::move(status)};
}

bool overwrites_input(const file_identity& output, const file_identity& input) {
    return (input.regular || input.pipe) && same_file(output, input);
}

std::string_view name_cut_to(std::string_view final_name, std::size_t most) {
    std::size_t kept = std::min(final_name.size(), most);
    while (kept > 0 && kept < final_name.size() &&
           (static_cast<unsigned char>(final_name[kept]) & 0xC0) == 0x80)
        --kept;
    return final_name.substr(0, kept);
}

opened_output refuse_input(sim_output& output) {
    return failed(output, failure(shown_name(output.name) + ": is the input file; not overwriting it"));
}

run_result commit_sim_output(sim_output& output) {
    run_result status = close_written_file(output);
    if (status.ok && !output.temp_name.empty()) {
        hold_interrupts();
        const int error = put_temporary_in_place(output);
        if (error == 0) {
            forget_temporary();
            output.temp_name.clear();
        }
        release_interrupts();
        if (error != 0) status = system_failure(output.name, "cannot replace", error);
    }
    discard_sim_output(output);
    return status;
}

void discard_sim_output(sim_output& output) {
    close_output_file(output);
    if (!output.temp_name.empty()) {
        hold_interrupts();
        remove_temporary_file(output);
        forget_temporary();
        release_interrupts();
        output.temp_name.clear();
    }
    close_output_directory(output);
}

}  // namespace ihex2sim
