// The image a SIM file loads into the 16-bit address space: each byte as the last record that
// wrote it left it, 0xFF where none did, and which bytes were written. A record that runs past
// 0xFFFF goes on at 0x0000, as a 16-bit loader's address does. Fixed size (72 KiB), so that
// whatever the input's size the memory is the same.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "records/sim_records.hpp"
#include "records/written_map.hpp"

namespace ihex2sim {

inline constexpr std::uint8_t image_gap_byte = 0xFF;  // what a byte no record wrote reads as

struct sim_image {
    std::array<std::uint8_t, sim_space> bytes;
    written_map written;
    sim_image() { bytes.fill(image_gap_byte); }
};

// Makes the image one of nothing, as it was made.
void clear_image(sim_image& image);

// Writes data at address and on, as a loader does.
void load_into_image(sim_image& image, std::uint16_t address, std::span<const std::uint8_t> data);

inline bool is_written(const sim_image& image, std::uint32_t address) {
    return is_written(image.written, address);
}

// The lowest and one past the highest written address; start == end for an image of nothing.
address_range extent_of(const sim_image& image);

// CRC-32 of the IEEE 802.3 polynomial, reflected, as zlib's crc32(crc, bytes) computes it:
// crc32 of "123456789" from 0 is 0xCBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// What an image holds, for the summary lines: its extent and the CRC-32 of its bytes from the
// lowest to the highest written address, the gaps as 0xFF.
struct image_summary {
    address_range extent;
    std::uint32_t crc = 0;
};

image_summary summarise(const sim_image& image);

// "CRC-32 0xCBF43926 of the image 0x0000-0x112B (gaps as 0xFF)", or for an image of nothing
// "no image bytes, so no CRC-32".
std::string describe(const image_summary& summary);

// Loads SIM bytes into an image as they are written, in pieces of any size.
struct sim_image_loader {
    sim_image& image;
    sim_reader reader{};

    // False at a fault of the SIM bytes (never for bytes a conversion wrote).
    bool take(std::span<const std::uint8_t> bytes);
};

// The first difference of two images, in address order: an address both write with other
// values, or a run that only one of them writes.
enum class image_side : std::uint8_t { both, first_only, second_only };

struct image_difference {
    bool found = false;
    image_side side = image_side::both;
    address_range where;     // both: the one address; else the run only that side writes
    std::uint8_t first = 0;  // both: the values
    std::uint8_t second = 0;
};

image_difference first_difference(const sim_image& first, const sim_image& second);

struct sorted_writing {
    bool ok = false;  // false: write failed
    std::uint64_t records = 0;
};

// Writes the image as SIM records in ascending address order, each run of written bytes in
// records of at most max_record bytes, then the end marker; hands the bytes to write whenever
// block might not take another record. block must hold at least sim_longest_record bytes.
template <class Sink>
sorted_writing write_sorted_sim(const sim_image& image, std::uint8_t max_record,
                                std::span<std::uint8_t> block, Sink&& write) {
    sorted_writing done;
    std::size_t held = 0;
    const auto make_room = [&](std::size_t needed) {
        if (block.size() - held >= needed) return true;
        const bool written = write(std::span<const std::uint8_t>(block.first(held)));
        held = 0;
        return written;
    };
    for (address_range run = next_written_range(image.written, 0); run.start != run.end;
         run = next_written_range(image.written, run.end)) {
        for (std::uint32_t at = run.start; at < run.end; at += max_record) {
            const std::size_t count = std::min<std::size_t>(max_record, run.end - at);
            if (!make_room(sim_record_size(count))) return done;
            const std::span<std::uint8_t> record = block.subspan(held, sim_record_size(count));
            std::copy_n(image.bytes.begin() + at, count, record.begin() + sim_header_size);
            held += frame_sim_record(record, static_cast<std::uint16_t>(at), count);
            ++done.records;
        }
    }
    if (!make_room(sim_end_marker.size())) return done;
    std::copy(sim_end_marker.begin(), sim_end_marker.end(),
              block.begin() + static_cast<std::ptrdiff_t>(held));
    held += sim_end_marker.size();
    done.ok = write(std::span<const std::uint8_t>(block.first(held)));
    return done;
}

}  // namespace ihex2sim
