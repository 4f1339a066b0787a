/*
 * Keeps a 64 KiB memory image beside a map of its written addresses, and summarises or compares
 * such images. The loader feeds SIM bytes through a reader and lays each record into the image, so
 * later records overwrite earlier ones. Extent, checksum and comparison then rely on the map to
 * tell a written 0xFF from a gap.
 */
#include "records/sim_image.hpp"

#include <bit>
#include <cstdio>

namespace ihex2sim {
namespace {

// Entry n is the remainder of byte n after eight shifts, low bit first. For n = 0x80, seven shifts
// leave 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    constexpr std::uint32_t reflected_polynomial = 0xEDB88320;
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < table.size(); ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? reflected_polynomial ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// The highest written address of an image that holds any.
std::uint32_t last_written(const sim_image& image) {
    const std::uint32_t last = last_written(image.written);
    return last == sim_space ? 0 : last;
}

}  // namespace

// Bytes and map are reset together, since stale bytes left in gaps would enter the CRC.
void clear_image(sim_image& image) {
    image.bytes.fill(image_gap_byte);
    image.written = {};
}

void load_into_image(sim_image& image, std::uint16_t address, std::span<const std::uint8_t> data) {
    // The cast wraps the address: two bytes at 0xFFFF land at 0xFFFF and 0x0000.
    for (std::size_t i = 0; i < data.size(); ++i)
        image.bytes[static_cast<std::uint16_t>(address + i)] = data[i];
    if (!data.empty()) mark_written(image.written, address, static_cast<std::uint32_t>(data.size()));
}

address_range extent_of(const sim_image& image) {
    const address_range first = next_written_range(image.written, 0);
    if (first.start == first.end) return {};
    // The end is exclusive and reaches 0x10000 when 0xFFFF is written, so it needs more than 16
    // bits.
    return {first.start, last_written(image) + 1};
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // Inverting on entry and exit lets a returned CRC be passed back in to continue over further
    // bytes.
    crc = ~crc;
    for (const std::uint8_t byte : bytes) crc = crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

image_summary summarise(const sim_image& image) {
    const address_range extent = extent_of(image);
    return {extent, crc32(std::span(image.bytes).subspan(extent.start, extent.end - extent.start))};
}

std::string describe(const image_summary& summary) {
    if (summary.extent.start == summary.extent.end) return "no image bytes, so no CRC-32";
    std::array<char, 80> text{};
    std::snprintf(text.data(), text.size(), "CRC-32 0x%08X of the image 0x%04X-0x%04X (gaps as 0xFF)",
                  static_cast<unsigned>(summary.crc), static_cast<unsigned>(summary.extent.start),
                  static_cast<unsigned>(summary.extent.end - 1));
    return text.data();
}

// The reader keeps its state between calls, so a record may be split across pieces. Records loaded
// before a fault stay in the image.
bool sim_image_loader::take(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const sim_step step = read_sim_record(reader, bytes);
        if (step.fault.fault != sim_fault::none) return false;
        if (step.has_record) load_into_image(image, step.record.address, step.record.data);
        bytes = bytes.subspan(step.consumed);
    }
    return true;
}

image_difference first_difference(const sim_image& first, const sim_image& second) {
    for (std::uint32_t address = 0; address < sim_space; ++address) {
        const bool in_first = is_written(first, address);
        const bool in_second = is_written(second, address);
        if (in_first && in_second) {
            if (first.bytes[address] == second.bytes[address]) continue;
            return {.found = true,
                    .where = {address, address + 1},
                    .first = first.bytes[address],
                    .second = second.bytes[address]};
        }
        // Equal here means neither image writes the address.
        if (in_first == in_second) continue;
        const sim_image& only = in_first ? first : second;
        const sim_image& other = in_first ? second : first;
        // The run stops where the other image starts writing too: 0x10-0x1F against 0x18-0x1F
        // gives 0x10 up to, not including, 0x18.
        std::uint32_t end = address;
        while (end < sim_space && is_written(only, end) && !is_written(other, end)) ++end;
        return {.found = true,
                .side = in_first ? image_side::first_only : image_side::second_only,
                .where = {address, end}};
    }
    return {};
}

}  // namespace ihex2sim
