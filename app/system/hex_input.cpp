/*
 * Names the input for messages and settles a closed standard input before handing over to the
 * system's own open_hex_handle.
 */
#include "app/system/hex_input.hpp"

#include "app/system/hex_input_steps.hpp"

namespace ihex2sim {

opened_input open_hex_input(std::string_view fname, const standard_streams& streams) {
    const bool standard_input = fname == "-";
    hex_input input;
    input.name = standard_input ? "(standard input)" : std::string(fname);
    if (standard_input && streams.input_closed) {
        // The message is built first, because the return moves input, name included.
        run_result closed = system_failure(input.name, "cannot read", closed_handle_error());
        return {std::move(input), std::move(closed)};
    }
    return open_hex_handle(std::move(input), standard_input, streams);
}

}  // namespace ihex2sim
