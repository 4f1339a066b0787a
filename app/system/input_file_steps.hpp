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

// The failure of spool_input to make its copy in folder or to write it there (the system's
// error); variable: what sets that folder (TMPDIR, TMP).
run_result spool_failure(const input_file& input, std::string_view folder, std::string_view variable,
                         int error);

// The copy of spool_input: block's first `held` bytes, then the rest of the input through block,
// into spool, written through write_spool (0 or the system's error); then it is the input's
// handle, at its start.
template <class Write>
run_result fill_spool(input_file& input, owned_handle spool, std::string_view folder,
                      std::string_view variable, std::span<char> block, std::size_t held, Write write_spool) {
    if (const int error = held == 0 ? 0 : write_spool(spool.get(), block.first(held)); error != 0)
        return spool_failure(input, folder, variable, error);
    for (;;) {
        const read_result got = read_input(input, block);
        if (got.error != 0) return system_failure(input.name, "cannot read", got.error);
        if (got.size == 0) break;
        if (const int error = write_spool(spool.get(), block.first(got.size)); error != 0)
            return spool_failure(input, folder, variable, error);
    }
    input.handle = std::move(spool);
    if (!seek_input(input, 0)) return failure(shown_name(input.name) + ": cannot read its copy again");
    return {};
}

}  // namespace ihex2sim
