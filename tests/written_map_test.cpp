#include "records/written_map.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

struct run_record {
    std::uint16_t address;
    std::uint32_t len;
};

struct run_case {
    const char* name;
    std::vector<run_record> before;  // written first, one by one, as the general path does
    std::vector<run_record> run;     // then taken in a run, as the usual path does
};

// Records on lines in a row taken as the usual path takes them, against a plain model of the
// 64 KiB: each is taken exactly when none of its bytes was written before, and once the row ends
// every address is marked as in the model and a byte written again names the line that wrote
// it. The cases put the row's edges and the bytes written before at the map's word boundaries,
// at 0xFFFF and past how far a row looks ahead, and change the length within a row.
TEST(written_map, a_run_of_records_takes_marks_and_names_as_write_once) {
    const std::vector<run_case> cases = {
        {"in a row across words", {}, {{0x0000, 16}, {0x0010, 16}, {0x0020, 48}, {0x0050, 255}, {0x014F, 1}}},
        {"to the last address", {}, {{0xFE02, 255}, {0xFF01, 255}}},
        {"one record crossing a word", {}, {{0x003C, 8}}},
        {"lengths that change in a row",
         {},
         {{0x0000, 16}, {0x0010, 16}, {0x0020, 8}, {0x0028, 8}, {0x0030, 16}}},
        {"a record of no bytes in a row", {}, {{0x0000, 16}, {0x0010, 0}, {0x0010, 16}, {0x0020, 16}}},
        {"into a byte written before",
         {{0x0040, 1}},
         {{0x0000, 32}, {0x0020, 32}, {0x0040, 16}, {0x0050, 16}}},
        {"one byte into a byte written before",
         {{0x0041, 1}},
         {{0x0000, 16}, {0x0010, 16}, {0x0020, 16}, {0x0030, 18}}},
        {"up to a byte written before", {{0x0041, 1}}, {{0x0021, 32}, {0x0042, 4}}},
        {"into a byte far ahead",
         {{0x1801, 1}},
         {{0x0000, 255}, {0x00FF, 255}, {0x01FE, 255}, {0x02FD, 255}, {0x03FC, 255}, {0x04FB, 255},
          {0x05FA, 255}, {0x06F9, 255}, {0x07F8, 255}, {0x08F7, 255}, {0x09F6, 255}, {0x0AF5, 255},
          {0x0BF4, 255}, {0x0CF3, 255}, {0x0DF2, 255}, {0x0EF1, 255}, {0x0FF0, 255}, {0x10EF, 255},
          {0x11EE, 255}, {0x12ED, 255}, {0x13EC, 255}, {0x14EB, 255}, {0x15EA, 255}, {0x16E9, 255},
          {0x17E8, 255}, {0x18E7, 16}}},
        {"apart and back",
         {{0x8000, 64}},
         {{0x7FC0, 64}, {0x8040, 64}, {0x7FF0, 16}, {0x80C0, 1}, {0x7F00, 255}}},
        {"a record after the run's end", {}, {{0x0100, 16}, {0x0110, 16}, {0x0108, 8}, {0x0120, 16}}},
        {"over the run itself", {}, {{0x0100, 100}, {0x0164, 100}, {0x0150, 16}, {0x01C8, 255}}},
        {"a row to the last address, then one byte longer at 0 over a byte written before",
         {{0x0000, 1}},
         {{0xFFE0, 16}, {0xFFF0, 16}, {0x0000, 17}}},
        {"a row to the last address, then one byte longer at 0",
         {},
         {{0xFFE0, 16}, {0xFFF0, 16}, {0x0000, 17}}},
    };
    for (const run_case& c : cases) {
        const auto map = std::make_unique<write_once_map>();
        std::vector<std::uint64_t> model(sim_space, 0);  // the line that wrote each address
        std::uint64_t line = 1;
        const auto free_in_model = [&](const run_record& r) {
            for (std::uint32_t a = r.address; a < r.address + r.len; ++a)
                if (model[a] != 0) return false;
            return true;
        };
        const auto write_model = [&](const run_record& r) {
            for (std::uint32_t a = r.address; a < r.address + r.len; ++a) model[a] = line;
        };
        for (const run_record& r : c.before) {
            ASSERT_TRUE(write_once(*map, r.address, r.len, line).taken) << c.name;
            write_model(r);
            ++line;
        }
        write_once_run run;
        for (const run_record& r : c.run) {
            const bool free = free_in_model(r);
            EXPECT_EQ(write_once_in_run(*map, run, r.address, r.len, line), free)
                << c.name << " " << r.address;
            if (free) write_model(r);
            ++line;
        }
        end_run(*map, run);
        for (std::uint32_t a = 0; a < sim_space; ++a) {
            ASSERT_EQ(is_written(map->written, a), model[a] != 0) << c.name << " " << a;
            if (model[a] == 0) continue;
            const write_once_result again = write_once(*map, static_cast<std::uint16_t>(a), 1, line);
            ASSERT_EQ(again.earlier, model[a]) << c.name << " " << a;
        }
    }
}

}  // namespace
}  // namespace ihex2sim
