// The first bytes of a regular file that stands at a name, read without writing or waiting:
// a name that leads to anything else (a FIFO, a device, a directory) is not opened at all.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "app/system/platform.hpp"

namespace ihex2sim {

struct file_start {
    std::size_t size = 0;    // bytes read into the caller's span; 0: none, or no regular file
    file_identity identity;  // the file's, where size is not 0
};

// Reads up to into.size() bytes from the start of the regular file at name, if there is one
// that can be read.
file_start read_file_start(std::string_view name, std::span<char> into);

// The start of the existing regular file at an output's name, to see whether it holds what
// must not be replaced; empty where there is none, or where it is the input itself (left to
// the output's own refusal).
inline std::string_view start_of_existing_output(std::string_view name, const file_identity& input,
                                                 std::span<char> into) {
    const file_start found = read_file_start(name, into);
    if (found.size == 0 || same_file(found.identity, input)) return {};
    return {into.data(), found.size};
}

}  // namespace ihex2sim
