// SIM bytes in blocks of any size, read back into records. Strict: every record is 00, a count
// of at least 3, the tag 'B', two address bytes, count - 3 data bytes and FF FF FF; then the
// end marker 00 00 and nothing after it. Pure and in constant memory: the caller reads the
// blocks, and the first fault ends the reading with its byte offset.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "records/sim_file.hpp"

namespace ihex2sim {

// The longest record a count byte can describe: 255 counted bytes, the lead, the count and
// the trailer.
inline constexpr std::size_t sim_longest_record = 255 + 2 + sim_trailer_size;
inline constexpr std::uint8_t sim_least_count = 3;  // the tag and the address

enum class sim_fault : std::uint8_t {
    none,
    empty_file,
    lead_byte,        // a record starts with another byte than 00
    short_count,      // a count of 1 or 2: no room for the tag and the address
    tag,              // the third byte of a record is not 'B'
    trailer,          // one of the last three bytes of a record is not FF
    cut_in_record,    // the input ends inside a record
    no_end_marker,    // the input ends after a whole record
    bytes_after_end,  // the input goes on after the end marker
};

struct sim_fault_report {
    sim_fault fault = sim_fault::none;
    std::uint64_t offset = 0;  // of the byte at fault; cut_in_record: of the record's start
    std::uint8_t found = 0;    // the byte at fault
    std::uint64_t size = 0;    // cut_in_record: the record's size; bytes_after_end: their number
};

// The fault in words, after "FILE: ": "offset 0x1A3: record tag 0x41, expected 0x42 ('B')".
std::string describe(const sim_fault_report& report);

struct sim_record_view {
    std::uint16_t address = 0;
    std::span<const std::uint8_t> data;  // valid until the next call of read_sim_record
    std::uint64_t offset = 0;            // of the record's lead byte
    std::uint64_t number = 0;            // 1 for the file's first record
};

// Where the reading stands.
struct sim_position {
    std::uint64_t offset = 0;      // of the next byte the reader is given
    std::uint64_t records = 0;     // records read so far
    std::uint64_t data_bytes = 0;  // their data bytes
};

// What carries over from one block to the next: the start of a record cut by the block's end.
struct sim_reader {
    std::array<std::uint8_t, sim_longest_record> record{};
    std::size_t held = 0;  // bytes of record, when a block's end cut it
    sim_position at;
    bool ended = false;           // the end marker was read
    std::uint64_t after_end = 0;  // bytes after it
};

struct sim_step {
    std::size_t consumed = 0;  // bytes of the block taken
    bool has_record = false;   // a record was completed: `record`
    sim_record_view record;
    sim_fault_report fault;  // fault.fault != none: the reading stops
};

// read_sim_record's way for all but a whole, good record at the block's start: a record cut
// by a block's end, put together byte by byte and each byte checked as it comes, a fault, the
// end marker and what follows it.
sim_step read_sim_record_in_pieces(sim_reader& reader, std::span<const std::uint8_t> block);

// Whether the reader stands between records, where the usual record may be read in place.
inline bool between_records(const sim_reader& reader) { return reader.held == 0 && !reader.ended; }

// The usual record: whole at the block's start and good, read where it stands at the cost of
// a few compares. Its size, or 0 for any other case (read_sim_record_in_pieces takes those).
// For a reader between records.
inline std::size_t good_record_size(std::span<const std::uint8_t> block) {
    if (block.size() < sim_header_size || block[1] < sim_least_count) return 0;
    const std::size_t size = std::size_t{block[1]} + 2 + sim_trailer_size;
    if (block.size() < size) return 0;
    // The lead and the tag, and the trailer, each tested as one word, in either byte order.
    constexpr auto word = [](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{b0, b1, b2, b3});
    };
    constexpr std::uint32_t lead_and_tag = word(0xFF, 0, 0xFF, 0);
    constexpr std::uint32_t before_trailer = word(0xFF, 0, 0, 0);
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, block.data(), sizeof head);
    std::memcpy(&tail, block.data() + size - sizeof tail, sizeof tail);
    const bool good =
        (head & lead_and_tag) == word(sim_lead, 0, sim_tag, 0) &&
        (tail | before_trailer) == word(0xFF, sim_trailer_byte, sim_trailer_byte, sim_trailer_byte);
    return good ? size : 0;
}

// The usual record, 16 data bytes, at `record` (whole in the block): lead, count and tag, and
// the trailer, tested as two words.
inline constexpr std::size_t usual_sim_record = sim_record_size(16);

inline bool is_usual_sim_record(const std::uint8_t* record) {
    constexpr auto word = [](std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
        return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{b0, b1, b2, b3});
    };
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, record, sizeof head);
    std::memcpy(&tail, record + usual_sim_record - sizeof tail, sizeof tail);
    return (head & word(0xFF, 0xFF, 0xFF, 0)) == word(sim_lead, 16 + sim_least_count, sim_tag, 0) &&
           (tail | word(0xFF, 0, 0, 0)) == word(0xFF, sim_trailer_byte, sim_trailer_byte, sim_trailer_byte);
}

// Takes the good record of `size` bytes at the block's start, moving `at` past it.
inline sim_record_view take_good_record(sim_position& at, std::span<const std::uint8_t> block,
                                        std::size_t size) {
    const sim_record_view record{static_cast<std::uint16_t>(block[3] << 8 | block[4]),
                                 block.subspan(sim_header_size, size - sim_header_size - sim_trailer_size),
                                 at.offset, ++at.records};
    at.offset += size;
    at.data_bytes += record.data.size();
    return record;
}

// Takes bytes of block up to and including the next whole record, or all of it. Once the end
// marker is read, takes every byte and counts it for finish_sim_reading.
inline sim_step read_sim_record(sim_reader& reader, std::span<const std::uint8_t> block) {
    const std::size_t size = between_records(reader) ? good_record_size(block) : 0;
    if (size == 0) return read_sim_record_in_pieces(reader, block);
    sim_step step;
    step.consumed = size;
    step.has_record = true;
    step.record = take_good_record(reader.at, block, size);
    return step;
}

// Whether bytes start as a SIM file does: a record's lead, a count of at least 3 and the tag,
// or the end marker alone (a file of no records). An Intel HEX file starts with text.
bool begins_as_sim_file(std::span<const std::uint8_t> start);

// At the end of the input: the fault of an empty file, a cut record, a missing end marker or
// bytes after it, or none.
sim_fault_report finish_sim_reading(const sim_reader& reader);

}  // namespace ihex2sim
