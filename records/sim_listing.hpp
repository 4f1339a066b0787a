// The --list report of a SIM file: a table of its records (number, offset, addresses, data
// bytes), then the address map: the ranges written, merged; the ranges written more than once,
// with the records that wrote them; the total; the CRC-32 of the image. The address space is 16 bits, so the
// map is a fixed table. A record that runs past 0xFFFF goes on at 0x0000, as a 16-bit loader's address does:
// its row shows the wrapped range and says so.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/sim_image.hpp"
#include "records/sim_records.hpp"
#include "records/written_map.hpp"

namespace ihex2sim {

inline constexpr std::size_t listing_line_bound = 160;
using listing_line = std::span<char, listing_line_bound>;

// Each address: how often, and by which records first and last, it was written; and the image
// the records load.
struct address_map {
    std::array<std::uint32_t, 0x10000> times{};  // stops at its largest value
    std::array<std::uint64_t, 0x10000> first{};
    std::array<std::uint64_t, 0x10000> last{};
    sim_image image;
};

void add_to_map(address_map& map, const sim_record_view& record);

// The next run of written addresses at or after `from`.
address_range next_written_range(const address_map& map, std::uint32_t from);

// The next run of addresses at or after `from` written more than once, all by the same
// records the same number of times.
address_range next_overlap(const address_map& map, std::uint32_t from);

struct map_totals {
    std::uint32_t bytes = 0;       // addresses written
    std::uint32_t ranges = 0;      // merged ranges of them
    std::uint32_t overlapped = 0;  // addresses written more than once
};

map_totals total_of(const address_map& map);

// The lines, each with its line feed; they return the line's size.
std::size_t table_heading(listing_line out);
std::size_t table_row(listing_line out, const sim_record_view& record);
std::size_t map_heading(listing_line out);
std::size_t range_line(listing_line out, address_range range);
std::size_t overlap_heading(listing_line out);
std::size_t overlap_line(listing_line out, const address_map& map, address_range overlap);
std::size_t totals_line(listing_line out, const map_totals& totals);
// "image: CRC-32 0xCBF43926 of the image 0x0000-0x112B (gaps as 0xFF)"
std::size_t image_line(listing_line out, const sim_image& image);

}  // namespace ihex2sim
