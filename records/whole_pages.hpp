// Output held in a buffer and written in whole pages of the file while more is to come: a
// write that ends inside a page makes the next one start in it, and on a new file of ext4's
// page cache that cost a tenth more time than writes of whole pages (bench/compare.py's
// read-and-write floor, 56 MB).
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

namespace ihex2sim {

inline constexpr std::size_t file_page_size = 4096;

// The buffer's first `held` bytes are whole records or lines, not yet written; write takes a
// span of them and returns false on failure.
template <class Byte, class Sink>
struct page_output {
    std::span<Byte> buffer;
    Sink& write;
    std::size_t held = 0;
    bool started = false;  // some of them written

    std::span<Byte> room() const { return buffer.subspan(held); }

    // Once the room left is less than `needed`, hands the whole pages held to write and moves
    // the rest to the buffer's start (all of it when it is less than a page). The room left is
    // then at least a page, or all the buffer.
    bool make_room(std::size_t needed) {
        if (buffer.size() - held >= needed) return true;
        started = true;
        const std::size_t pages = held - held % file_page_size;
        if (pages == 0) return flush();
        const bool written = write(std::span<const Byte>(buffer.first(pages)));
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(pages),
                  buffer.begin() + static_cast<std::ptrdiff_t>(held), buffer.begin());
        held -= pages;
        return written;
    }

    bool flush() {
        const bool written = write(std::span<const Byte>(buffer.first(held)));
        held = 0;
        return written;
    }

    // A run stopped at a fault in its input: before the first write nothing is written (a
    // board's loader gets nothing); after it, the output ends at a record or line, the whole ones
    // before the fault written, where the pages written alone could end inside one. The fault
    // is what the run names, whatever that write does.
    void end_at_fault() {
        if (started && held != 0) flush();
    }
};

}  // namespace ihex2sim
