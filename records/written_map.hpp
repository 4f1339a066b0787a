// Which bytes of the 64 KiB SIM address space a conversion has written: one bit each, 8 KiB in
// all, whatever the size of the input. --strict refuses a byte written twice through it, and
// --verbose tells the ranges written and how many bytes were written over. Pure and fixed-size.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ihex2sim {

inline constexpr std::uint32_t sim_space = 0x10000;  // SIM addresses 0x0000-0xFFFF

// Addresses start..end - 1; an empty range (start == end) is the end of a search.
struct address_range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const address_range&) const = default;
};

struct written_map {
    // Bit a % 8 of byte a / 8: address a. Eight bytes more, never set, so that 64 bits can be
    // read from the byte of any address.
    std::array<std::uint8_t, sim_space / 8 + 8> bits{};
};

// The 64 bits from byte `byte` of the map on, as one number, that byte's bits the lowest.
inline std::uint64_t window_at(const written_map& map, std::uint32_t byte) {
    std::uint64_t window;
    std::memcpy(&window, map.bits.data() + byte, sizeof window);
    if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
    return window;
}

inline void set_window(written_map& map, std::uint32_t byte, std::uint64_t window) {
    if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
    std::memcpy(map.bits.data() + byte, &window, sizeof window);
}

// A record of 1 to 57 bytes that ends by 0xFFFF lies in the window from its first byte's:
// the usual record, which the inline functions below take themselves.
inline bool in_one_window(std::uint16_t address, std::uint32_t len) {
    return len - 1 < 57 && std::uint32_t{address} + len <= sim_space;
}

// Its bits in that window.
inline std::uint64_t window_mask(std::uint16_t address, std::uint32_t len) {
    return (~std::uint64_t{0} >> (64 - len)) << (address % 8);
}

std::uint32_t mark_written_anywhere(written_map& map, std::uint16_t address, std::uint32_t len);

// Marks the len bytes from address as written, going on at 0x0000 past 0xFFFF as a 16-bit
// loader's address does; returns how many of them were written already.
inline std::uint32_t mark_written(written_map& map, std::uint16_t address, std::uint32_t len) {
    if (!in_one_window(address, len)) return mark_written_anywhere(map, address, len);
    const std::uint64_t mask = window_mask(address, len);
    const std::uint64_t window = window_at(map, address / 8u);
    set_window(map, address / 8u, window | mask);
    const std::uint64_t again = window & mask;
    // Counted only where bytes were written again: the baseline x86-64 has no popcount instruction.
    return again == 0 ? 0 : static_cast<std::uint32_t>(std::popcount(again));
}

inline bool is_written(const written_map& map, std::uint32_t address) {
    return (map.bits[address / 8] >> (address % 8) & 1) != 0;
}

// The highest written address, or sim_space when none is.
std::uint32_t last_written(const written_map& map);

// The first of the len bytes from address (not past 0xFFFF) that is written already, or
// sim_space when none is.
std::uint32_t first_written(const written_map& map, std::uint16_t address, std::uint32_t len);

// The next run of written addresses at or after `from`: merged, so ranges come ascending and
// apart.
address_range next_written_range(const written_map& map, std::uint32_t from);

struct written_totals {
    std::uint32_t bytes = 0;   // addresses written
    std::uint32_t ranges = 0;  // merged ranges of them
};

written_totals totals_of(const written_map& map);

// What --strict keeps to refuse a byte written a second time and to name the line that wrote
// it first: the map, and at the first address of each record, or of each row of records of one
// length on lines in a row (write_once_run), its line and its length. The records it takes
// never overlap, so the one that wrote an address is in the nearest record or row that starts
// at or below it. 584 KiB, so on the heap, from make_write_once_map.
struct write_once_map {
    written_map written;
    std::array<std::uint64_t, sim_space> line_at{};  // 0: no record or row starts there
    std::array<std::uint8_t, sim_space> len_at{};    // the length of the record, or of each in the row
    std::uint32_t top = 0;                           // no address from here up is marked
};

// Notes a record of 1 to 255 bytes taken, whose bytes are marked.
inline void note_taken(write_once_map& map, std::uint16_t address, std::uint32_t len, std::uint64_t line) {
    map.line_at[address] = line;
    map.len_at[address] = static_cast<std::uint8_t>(len);
    map.top = std::max(map.top, std::uint32_t{address} + len);
}

struct free_deleter {
    void operator()(void* memory) const { std::free(memory); }
};
using write_once_owner = std::unique_ptr<write_once_map, free_deleter>;

// A zeroed map from calloc: the C library takes a block this size from the system as fresh
// pages, zeroed already, so that a run clears none and touches only the pages of the addresses
// it writes.
write_once_owner make_write_once_map();

struct write_once_result {
    bool taken = false;         // no byte was written before: all are marked now
    std::uint16_t address = 0;  // not taken: the first byte written before
    std::uint64_t earlier = 0;  // not taken: the line of the record that wrote it
};

// write_once for any record, and for one whose bytes were written before.
write_once_result write_once_anywhere(write_once_map& map, std::uint16_t address, std::uint32_t len,
                                      std::uint64_t line);

// Takes a record of len bytes (1 to 255, not past 0xFFFF) at address from line `line` if
// none of its bytes was written before. Inline for the usual record: --strict asks it of every
// data line.
// A record longer than one window and not past 0xFFFF: looked at, then marked, in pieces of up
// to 57 bytes, each in the window from its first byte's.
inline write_once_result write_once_long(write_once_map& map, std::uint16_t address, std::uint32_t len,
                                         std::uint64_t line) {
    constexpr std::uint32_t piece = 57;
    const std::uint32_t end = std::uint32_t{address} + len;
    for (std::uint32_t at = address; at < end; at += piece) {
        const std::uint32_t n = end - at < piece ? end - at : piece;
        if ((window_at(map.written, at / 8u) & window_mask(static_cast<std::uint16_t>(at), n)) != 0)
            return write_once_anywhere(map, address, len, line);
    }
    for (std::uint32_t at = address; at < end; at += piece) {
        const std::uint32_t n = end - at < piece ? end - at : piece;
        const std::uint64_t mask = window_mask(static_cast<std::uint16_t>(at), n);
        set_window(map.written, at / 8u, window_at(map.written, at / 8u) | mask);
    }
    note_taken(map, address, len, line);
    return {.taken = true};
}

inline write_once_result write_once(write_once_map& map, std::uint16_t address, std::uint32_t len,
                                    std::uint64_t line) {
    if (!in_one_window(address, len)) {
        if (std::uint32_t{address} + len <= sim_space) return write_once_long(map, address, len, line);
        return write_once_anywhere(map, address, len, line);
    }
    const std::uint64_t mask = window_mask(address, len);
    const std::uint64_t window = window_at(map.written, address / 8u);
    if ((window & mask) != 0) return write_once_anywhere(map, address, len, line);
    set_window(map.written, address / 8u, window | mask);
    note_taken(map, address, len, line);
    return {.taken = true};
}

// Records the usual path takes under --strict on lines in a row, of one length, each starting
// where the one before ended, as nearly every file has them: such a record is taken on two
// tests, that its length and address are the row's length and end, and that it ends by the
// first byte ahead written before, with nothing looked at or written in the map. The row's
// first record is taken by write_once, whose line and length then name every record in the
// row; the bytes of the others are marked when the row ends (end_run), which must come before
// anything else reads the map.
//
// The tests take a record's length and address as one number, its row key: len << 16 plus the
// address. A row's end of 0x10000 reads as the next length at 0, but no record of that key ends
// by its limit, as no byte lies past 0xFFFF.
struct write_once_run {
    std::uint32_t start = 0;  // the first address of the records after the first
    std::uint32_t next = 0;   // the row key of the record that goes on from the row: len, end
    std::uint32_t limit = 0;  // len << 16 plus the first address from the row's end up written before
    std::uint32_t len = 0;    // the length of each; 0: no row
};

// A record's length and address as one number.
inline std::uint32_t row_key(std::uint16_t address, std::uint32_t len) { return (len << 16) + address; }

// The address after the row's records.
inline std::uint32_t row_end(const write_once_run& run) { return run.next - (run.len << 16); }

// write_once_in_run for a record that does not go on from the row within what was seen free:
// the row looks further, or ends and the record starts a new one. Cold: the usual path calls
// it outside its loop of lines.
[[gnu::cold]] bool write_once_in_run_anywhere(write_once_map& map, write_once_run& run, std::uint16_t address,
                                              std::uint32_t len, std::uint64_t line);

// Whether a data record (0 to 255 bytes, not past 0xFFFF) on the line after the row's last goes
// on from the row within what was seen free: then it is taken into the row. Else it is for
// write_once_in_run_anywhere.
inline bool write_once_in_row(write_once_run& run, std::uint16_t address, std::uint32_t len) {
    const std::uint32_t key = row_key(address, len);
    if (key != run.next || key + len > run.limit) return false;
    run.next = key + len;
    return true;
}

// write_once of a data record (0 to 255 bytes, not past 0xFFFF) on the line after the row's
// last: whether it is taken. A record of no bytes is taken and ends the row.
inline bool write_once_in_run(write_once_map& map, write_once_run& run, std::uint16_t address,
                              std::uint32_t len, std::uint64_t line) {
    return write_once_in_row(run, address, len) || write_once_in_run_anywhere(map, run, address, len, line);
}

// Marks the row's bytes in the map.
void end_run(write_once_map& map, const write_once_run& run);

}  // namespace ihex2sim
