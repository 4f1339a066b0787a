#include "records/written_map.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ihex2sim {
namespace {

struct mark_case {
    std::uint16_t address;
    std::uint32_t len;
    std::uint32_t again;  // bytes of it written before
};

// Ranges across word boundaries, touching and wrapping past 0xFFFF: the bytes written again,
// the merged ranges and the totals.
TEST(written_map, marks_merges_and_counts) {
    written_map map;
    const mark_case marks[] = {
        {0x003E, 4, 0},    // across the first word boundary
        {0x0042, 62, 0},   // touching it: one range 0x003E-0x007F
        {0x0040, 3, 3},    // inside it
        {0xFFFE, 4, 0},    // wraps: 0xFFFE-0xFFFF and 0x0000-0x0001
        {0x1000, 300, 0},  // several whole words
        {0x1100, 100, 44},
    };
    for (const mark_case& m : marks) EXPECT_EQ(mark_written(map, m.address, m.len), m.again) << m.address;
    std::vector<address_range> ranges;
    for (address_range r = next_written_range(map, 0); r.start != r.end; r = next_written_range(map, r.end))
        ranges.push_back(r);
    const std::vector<address_range> expected = {
        {0x0000, 0x0002}, {0x003E, 0x0080}, {0x1000, 0x1164}, {0xFFFE, 0x10000}};
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(totals_of(map).ranges, 4u);
    EXPECT_EQ(totals_of(map).bytes, 2u + 0x42u + 0x164u + 2u);
    EXPECT_EQ(first_written(map, 0x0002, 0x3C), sim_space);
    EXPECT_EQ(first_written(map, 0x0002, 0x3D), 0x003Eu);
    EXPECT_EQ(first_written(map, 0x1163, 1), 0x1163u);
}

// A record written once is taken; one over it is not, and names the line of the record that
// wrote its first byte written before, not of a record that starts nearer below.
TEST(written_map, write_once_names_the_earlier_line) {
    const auto map = std::make_unique<write_once_map>();
    EXPECT_TRUE(write_once(*map, 0x2000, 255, 6).taken);
    EXPECT_TRUE(write_once(*map, 0x1FF0, 16, 7).taken);
    EXPECT_TRUE(write_once(*map, 0x2100, 16, 8).taken);
    const write_once_result again = write_once(*map, 0x20F0, 32, 12);
    EXPECT_FALSE(again.taken);
    EXPECT_EQ(again.address, 0x20F0);
    EXPECT_EQ(again.earlier, 6u);
    const write_once_result below = write_once(*map, 0x1FE0, 17, 13);
    EXPECT_EQ(below.address, 0x1FF0);
    EXPECT_EQ(below.earlier, 7u);
    EXPECT_TRUE(write_once(*map, 0x20FF, 1, 14).taken);  // the byte between them was free
    EXPECT_EQ(totals_of(map->written).ranges, 1u);
}

// A record of 255 bytes, at each offset within a byte of the map and up to 0xFFFF: one byte
// written before at any place in it is found, and named; else each of its bytes is marked.
TEST(written_map, write_once_of_a_long_record_looks_at_and_marks_each_byte) {
    for (const std::uint32_t start : {0x1000u, 0x1003u, 0x1007u, 0xFF01u}) {
        for (std::uint32_t k = 0; k < 255; ++k) {
            const auto map = std::make_unique<write_once_map>();
            const auto at = static_cast<std::uint16_t>(start + k);
            ASSERT_TRUE(write_once(*map, at, 1, 3).taken);
            const write_once_result found = write_once(*map, static_cast<std::uint16_t>(start), 255, 9);
            ASSERT_FALSE(found.taken) << start << " " << k;
            EXPECT_EQ(found.address, at);
            EXPECT_EQ(found.earlier, 3u);
        }
        const auto map = std::make_unique<write_once_map>();
        ASSERT_TRUE(write_once(*map, static_cast<std::uint16_t>(start), 255, 9).taken);
        EXPECT_EQ(totals_of(map->written).bytes, 255u);
        EXPECT_EQ(next_written_range(map->written, 0), (address_range{start, start + 255}));
        EXPECT_FALSE(write_once(*map, static_cast<std::uint16_t>(start + 254), 1, 10).taken);
    }
}

}  // namespace
}  // namespace ihex2sim
