// Output written in whole pages of the file while more is to come: a write that ends inside a
// page makes the next one start in it, and on a new file of ext4's page cache that cost a tenth
// more time than writes of whole pages (bench/compare.py's read-and-write floor, 56 MB).
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace ihex2sim {

inline constexpr std::size_t file_page_size = 4096;

struct kept_tail {
    bool written = true;
    std::size_t held = 0;  // bytes left at the start of the buffer
};

// Hands the whole pages of the first `held` bytes of buffer to write and moves the rest to the
// buffer's start; all of them when they are less than a page. The room left is then at least a
// page, or all the buffer.
template <class Byte, class Sink>
kept_tail write_whole_pages(std::span<Byte> buffer, std::size_t held, Sink& write) {
    const std::size_t pages = held - held % file_page_size;
    if (pages == 0) return {write(std::span<const Byte>(buffer.first(held))), 0};
    const bool written = write(std::span<const Byte>(buffer.first(pages)));
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(pages),
              buffer.begin() + static_cast<std::ptrdiff_t>(held), buffer.begin());
    return {written, held - pages};
}

}  // namespace ihex2sim
