/*
 * Holds what opening and spooling an input share across systems: the input's name, the early
 * refusal of a closed standard input, and the message for a failed spool copy.
 */
#include "app/system/input_file.hpp"

#include "app/system/input_file_steps.hpp"

namespace ihex2sim {

opened_input open_input_file(std::string_view fname, const standard_streams& streams,
                             std::string_view options) {
    const bool standard_input = fname == "-";
    input_file input;
    input.name = standard_input ? "(standard input)" : std::string(fname);
    // Tested before any handle is looked at, since a null device standing in for the closed stream
    // would simply read as empty.
    if (standard_input && streams.input_closed)
        return failed_input(std::move(input), "cannot read", closed_handle_error());
    return open_input_handle(std::move(input), standard_input, streams, options);
}

run_result spool_failure(const input_file& input, std::string_view folder, std::string_view variable,
                         int error) {
    return failure(shown_name(input.name) + ": cannot keep a copy to read once for each window in " +
                   shown_name(folder) + ": " + error_text(error) + "; set " + std::string(variable) +
                   " to a folder with room, or give --split the HEX file itself");
}

}  // namespace ihex2sim
