/*
 * Collects what a SIM file's records write into an address map and formats the lines of the
 * listing. Records go through add_to_map in file order, since the first and last writer of an
 * address come from the order of the calls. The range searches and the totals then read the write
 * counts; a caller walks the ranges by passing one range's end as the next `from`, until start
 * equals end. The line functions keep no state: they format into the caller's buffer and return
 * the length.
 */
#include "records/sim_listing.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace ihex2sim {
namespace {

constexpr std::uint32_t address_space = 0x10000;

std::size_t print_line(listing_line out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int size = std::vsnprintf(out.data(), out.size(), format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole text needs, even when it cut it, so the size is
    // capped at the characters stored, without the terminating zero; an encoding error counts as
    // an empty line.
    return size < 0 ? 0 : std::min(static_cast<std::size_t>(size), out.size() - 1);
}

// The first address at or after `from` written at least `times` times.
std::uint32_t find_from(const address_map& map, std::uint32_t from, std::uint32_t times) {
    while (from < address_space && map.times[from] < times) ++from;
    return from;
}

bool same_writers(const address_map& map, std::uint32_t a, std::uint32_t b) {
    return map.times[a] == map.times[b] && map.first[a] == map.first[b] && map.last[a] == map.last[b];
}

// %llu needs exactly this type, while std::uint64_t is unsigned long on some platforms.
unsigned long long as_ull(std::uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

void add_to_map(address_map& map, const sim_record_view& record) {
    load_into_image(map.image, record.address, record.data);
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        // The cast wraps the address: 4 bytes at 0xFFFE go to 0xFFFE, 0xFFFF, 0x0000 and 0x0001.
        const std::uint16_t address = static_cast<std::uint16_t>(record.address + i);
        std::uint32_t& times = map.times[address];
        if (times == 0) map.first[address] = record.number;
        // Stops at the maximum, as a count wrapped to 0 would make the address look unwritten and
        // replace its first writer.
        if (times != UINT32_MAX) ++times;
        map.last[address] = record.number;
    }
}

address_range next_written_range(const address_map& map, std::uint32_t from) {
    const std::uint32_t start = find_from(map, from, 1);
    std::uint32_t end = start;
    while (end < address_space && map.times[end] > 0) ++end;
    return {start, end};
}

// A change of count, first or last writer ends the run, so overlaps that touch can come out as
// separate ranges. With records 1 at 0-15 and 2 at 8-23, the result is {8, 16}.
address_range next_overlap(const address_map& map, std::uint32_t from) {
    const std::uint32_t start = find_from(map, from, 2);
    std::uint32_t end = start;
    while (end < address_space && same_writers(map, start, end)) ++end;
    return {start, end};
}

map_totals total_of(const address_map& map) {
    map_totals totals;
    for (std::uint32_t address = 0; address < address_space; ++address) {
        if (map.times[address] == 0) continue;
        ++totals.bytes;
        if (map.times[address] > 1) ++totals.overlapped;
        // A range is counted at its lowest address; address 0 has none before it, so data wrapping
        // past 0xFFFF counts as two ranges.
        if (address == 0 || map.times[address - 1] == 0) ++totals.ranges;
    }
    return totals;
}

std::size_t table_heading(listing_line out) {
    return print_line(out, "record  offset      addresses      bytes\n");
}

std::size_t table_row(listing_line out, const sim_record_view& record) {
    const std::size_t size = record.data.size();
    // Without data there is no last address, and size - 1 would wrap.
    if (size == 0)
        return print_line(out, "%6llu  0x%08llX  0x%04X         %5zu\n", as_ull(record.number),
                          as_ull(record.offset), unsigned{record.address}, size);
    const unsigned last = (record.address + size - 1) & 0xFFFF;
    // A record ending exactly at 0xFFFF sums to 0x10000 and does not wrap.
    const bool wraps = record.address + size > address_space;
    return print_line(out, "%6llu  0x%08llX  0x%04X-0x%04X  %5zu%s\n", as_ull(record.number),
                      as_ull(record.offset), unsigned{record.address}, last, size,
                      wraps ? "  wraps past 0xFFFF to 0x0000" : "");
}

std::size_t map_heading(listing_line out) { return print_line(out, "\naddress map:\n"); }

// Takes a non-empty range; its end is exclusive, so an end of 0x10000 prints as 0xFFFF.
std::size_t range_line(listing_line out, address_range range) {
    const std::uint32_t size = range.end - range.start;
    return print_line(out, "  0x%04X-0x%04X  %5u %s\n", unsigned{range.start}, unsigned{range.end - 1},
                      unsigned{size}, size == 1 ? "byte" : "bytes");
}

std::size_t overlap_heading(listing_line out) { return print_line(out, "written more than once:\n"); }

std::size_t overlap_line(listing_line out, const address_map& map, address_range overlap) {
    // The start speaks for the whole range, as next_overlap keeps these three values equal
    // throughout.
    const std::uint32_t times = map.times[overlap.start];
    const unsigned long long first = as_ull(map.first[overlap.start]);
    const unsigned long long last = as_ull(map.last[overlap.start]);
    if (times == 2)
        return print_line(out, "  0x%04X-0x%04X written twice, by records %llu and %llu\n",
                          unsigned{overlap.start}, unsigned{overlap.end - 1}, first, last);
    return print_line(out, "  0x%04X-0x%04X written %u times, first by record %llu, last by record %llu\n",
                      unsigned{overlap.start}, unsigned{overlap.end - 1}, unsigned{times}, first, last);
}

std::size_t totals_line(listing_line out, const map_totals& totals) {
    return print_line(out, "total: %u %s in %u %s, %u written more than once\n", unsigned{totals.bytes},
                      totals.bytes == 1 ? "byte" : "bytes", unsigned{totals.ranges},
                      totals.ranges == 1 ? "range" : "ranges", unsigned{totals.overlapped});
}

std::size_t image_line(listing_line out, const sim_image& image) {
    return print_line(out, "image: %s\n", describe(summarise(image)).c_str());
}

}  // namespace ihex2sim
