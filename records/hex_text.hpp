// HEX text in blocks of any size, split into lines by the DOS text rules and converted line by
// line into SIM records. Pure: the caller reads the blocks and writes the output.
//
// Text rules: a line feed ends a line, and so do carriage returns directly followed by a record
// mark ':' (old Mac line ends); any other carriage return is dropped wherever it stands, and
// under the strict rules refused unless it ends the line (before the line feed, the next ':'
// or the end of the input). A Ctrl-Z ends the input (nothing at or after it is read), and a
// last line without a line feed is converted like any other.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "records/hex_line.hpp"
#include "records/kernels/choice.hpp"
#include "records/written_map.hpp"

namespace ihex2sim {

struct conversion_options {
    bool strict = false;     // every line a well-formed record, the file closed by an end-of-file record
    bool count = false;      // keep conversion_counts
    bool based = false;      // extended addresses applied, data placed in the 64 KiB window at base
    std::uint32_t base = 0;  // based: the address that SIM address 0 stands for
    bool clip = false;       // based: bytes outside the window dropped (--window), not refused
    std::uint8_t max_record = sim_max_data;  // the most data bytes in one SIM record
    hex_kernel kernel = baseline_kernel;     // of the usual path; one that runs here
    bool operator==(const conversion_options&) const = default;
};

// Data bytes dropped outside the window (--window), by the 64 KiB window of the 32-bit space
// each lies in: how many, and the lowest and highest of them there. The lowest `most` windows
// are kept, ascending; the bytes of any beyond them are only counted.
struct dropped_bytes {
    struct window {
        std::uint64_t lowest = 0;
        std::uint64_t highest = 0;
        std::uint64_t bytes = 0;
    };
    static constexpr std::size_t most = 256;
    std::array<window, most> windows{};
    std::size_t size = 0;         // of windows
    std::uint64_t bytes = 0;      // all that were dropped
    std::uint64_t elsewhere = 0;  // in windows beyond those kept

    void add(std::uint64_t start, std::uint64_t count);
};

// ", 416 data bytes outside the window dropped: 285 at 0x00000000-0x0000011C, 131 at
// 0x00028000-0x00028082", the first few windows and a count beyond; "" when none was.
std::string describe(const dropped_bytes& dropped);

// The fault of a window that kept no data byte of an image that has some: "no data in --window
// 0x00010000..0x0001FFFF; the data lies at 0x00000000-0x00000002 (try --window 0x00000000, or
// --split)", the first few windows that hold the dropped bytes. Needs dropped.bytes != 0.
std::string no_data_in_window(std::uint32_t base, const dropped_bytes& dropped);

// What a conversion carried over, kept when conversion_options::count is set.
struct conversion_counts {
    std::uint64_t sim_records = 0;
    std::uint64_t split_records = 0;  // data records of more than max_record bytes
    std::uint64_t data_bytes = 0;
    std::uint64_t other_records = 0;  // records of types other than 00, skipped
    std::uint32_t lowest = 0x10000;   // the lowest address of a data byte
    std::uint32_t end = 0;            // one past the highest; above 0x10000 when a record wraps round
    std::uint64_t written_over = 0;   // data bytes written where earlier ones stood
    std::uint64_t unapplied = 0;      // extended address records of a value other than 0, not applied
    // Once the text is finished: the first ranges written, merged and ascending, and how many.
    std::array<address_range, 4> ranges{};
    std::uint32_t range_count = 0;

    // Counts one record of type typ with len bytes at address, split at max_record. Inline: the
    // usual path counts every line with it.
    void add(std::uint8_t typ, std::uint8_t len, std::uint16_t address,
             std::uint8_t max_record = sim_max_data) {
        if (typ != 0) {
            ++other_records;
            return;
        }
        ++sim_records;
        if (len > max_record) add_split(len, max_record);
        if (len == 0) return;
        data_bytes += len;
        lowest = std::min<std::uint32_t>(lowest, address);
        end = std::max<std::uint32_t>(end, std::uint32_t{address} + len);
    }
    // The SIM records beyond the first of a data record of len bytes.
    void add_split(std::uint8_t len, std::uint8_t max_record);
    // Adds what another count holds.
    void add(const conversion_counts& more);
};

// The counts in words, for --verbose: "5 SIM records (1 data record split), 300 data bytes at
// 0x1000-0x112B, 2 records of other types skipped"; the ranges as many as counts.ranges holds
// and a count of the rest, then what the default mode did not refuse: bytes written over,
// extended address records not applied.
std::string describe(const conversion_counts& counts);

// What carries over from one block to the next: the start of a line cut by the block's end.
struct text_state {
    std::array<char, max_line_length + 1> buffer{};  // CRs dropped; one extra to see an overlong line
    std::size_t size = 0;
    bool after_cr = false;       // the last characters read were carriage returns, not yet dropped
    std::uint64_t line = 1;      // number of the line being read; after finish_text, the last line
    bool ended = false;          // a Ctrl-Z was read, or finish_text was called
    bool end_record = false;     // strict: an end-of-file record was read
    std::uint32_t extended = 0;  // based: the base the last extended address record set
    bool segment = false;        // based: that record was an extended segment address (02)
    conversion_options options;
    conversion_counts counts;
    dropped_bytes dropped;  // clip and count: the bytes outside the window
    // On the heap, made at the first call that needs them, so that the state stays small:
    std::unique_ptr<written_map> written;  // count, not strict: the SIM addresses written
    write_once_owner once;                 // strict: the same, with the line of each record
};

struct text_result {
    std::size_t consumed = 0;  // bytes of the block taken
    std::size_t written = 0;   // bytes of SIM records put at the start of the output
    line_result fault;         // fault.fault != none: line state.line is bad and the run stops
};

// Output space convert_text needs to take at least one more line: the most a line writes, and
// room for the bytes the usual path's kernels may write past a record (less than 32; a record
// of another type of 255 bytes is decoded whole, 27 bytes past that most).
inline constexpr std::size_t min_text_output = max_line_output + 64;

// Converts the lines of block, as far as the output has room for the records of any line
// (min_text_output bytes); stops early at a fault or a Ctrl-Z (state.ended). With a base, every
// line takes the general path. The counts are of SIM addresses.
text_result convert_text(text_state& state, std::string_view block, std::span<std::uint8_t> out);

// Converts the last line of the input if it had no line feed and, under the strict rules,
// checks that an end-of-file record was read; with counts, puts the ranges written in them.
// Call once, when input ends.
text_result finish_text(text_state& state, line_output out);

}  // namespace ihex2sim
