/*
 * Settles what a HEX input is called in messages and refuses a standard input the caller closed,
 * then leaves the opening to open_hex_handle.
 */
#include "app/system/hex_input.hpp"

#include "app/system/hex_input_steps.hpp"

namespace ihex2sim {

opened_input open_hex_input(std::string_view fname, const standard_streams& streams,
                            std::string_view options) {
    // Only a bare "-" counts; "./-" still names a file.
    const bool standard_input = fname == "-";
    hex_input input;
    input.name = standard_input ? "(standard input)" : std::string(fname);
    if (standard_input && streams.input_closed)
        return failed_input(std::move(input), "cannot read", closed_handle_error());
    return open_hex_handle(std::move(input), standard_input, streams, options);
}

}  // namespace ihex2sim
