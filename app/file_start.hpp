// The first bytes of a regular file that stands at a name, read without writing or waiting:
// a name that leads to anything else (a FIFO, a device, a directory) is not opened at all.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "app/platform.hpp"

namespace ihex2sim {

struct file_start {
    std::size_t size = 0;    // bytes read into the caller's span; 0: none, or no regular file
    file_identity identity;  // the file's, where size is not 0
};

// Reads up to into.size() bytes from the start of the regular file at name, if there is one
// that can be read.
file_start read_file_start(std::string_view name, std::span<char> into);

}  // namespace ihex2sim
