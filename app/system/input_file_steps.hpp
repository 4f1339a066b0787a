// The system's step of opening the input file. input_file.cpp names the input and deals with a
// closed standard input the same way on every system.
#pragma once

#include "app/system/input_file.hpp"

namespace ihex2sim {

// Opens input.name, or takes the open standard input; refuses a directory, and a name that
// leads to a standard stream the caller closed, and notes the file's identity. options: as
// open_input_file's.
opened_input open_input_handle(input_file input, bool standard_input, const standard_streams& streams,
                               std::string_view options);

// The failure, named by the input (made before it is moved from), with the input.
inline opened_input failed_input(input_file input, std::string_view what, int error) {
    run_result failed = system_failure(input.name, what, error);
    return {std::move(input), std::move(failed)};
}

}  // namespace ihex2sim
