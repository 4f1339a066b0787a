// The SIM reader, the HEX writer and the listing, in memory: every fault with its own words
// and offset, for every block size; the HEX lines; the round trip through the converter.
//
// The random files come from a seed: IHEX2SIM_SEED picks another; a failure names the one used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "records/hex_records.hpp"
#include "records/sim_records.hpp"
#include "tests/support/case_table.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/in_memory.hpp"
#include "tests/support/sim_in_memory.hpp"
#include "tests/support/sim_reader.hpp"

namespace ihex2sim {
namespace {

using testing::from_hex_dump;
using testing::hex_record;

const std::string example = testing::example_record;  // 3 bytes at 0000, 11 bytes long
const std::string example_hex = testing::example_line + "\n";
const std::string eof_line = ":00000001FF\n";

struct sim_case : testing::named_case {
    std::string dump;  // the SIM bytes, as hex_dump shows them
    std::string hex;   // the HEX text, when good
    std::string fault;
};

class sim_reading_table : public ::testing::TestWithParam<sim_case> {};

// Records cut anywhere by a block's end, and the smallest output buffer, read as the whole
// file is.
TEST_P(sim_reading_table, same_result_for_every_block_size) {
    const sim_case& c = GetParam();
    const std::string sim = from_hex_dump(c.dump);
    for (std::size_t block = 1; block <= sim.size() + 1; ++block) {
        SCOPED_TRACE("block size " + std::to_string(block));
        const testing::memory_reading got = testing::sim_to_hex_in_memory(sim, block);
        EXPECT_EQ(got.fault, c.fault);
        EXPECT_EQ(got.ok, c.fault.empty());
        if (got.ok) {
            EXPECT_EQ(got.text, c.hex);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    files, sim_reading_table,
    ::testing::Values(
        sim_case{"example", example + " 00 00", example_hex + eof_line, ""},
        sim_case{"end_marker_alone", "00 00", eof_line, ""},
        sim_case{"empty_record", "00 03 42 12 34 FF FF FF 00 00", hex_record(0, 0x1234, "") + "\n" + eof_line,
                 ""},
        sim_case{"two_records", example + " 00 04 42 FF FF 55 FF FF FF 00 00",
                 example_hex + hex_record(0, 0xFFFF, "\x55") + "\n" + eof_line, ""},
        sim_case{"empty_file", "", "", "empty file: no SIM records, no end marker"},
        sim_case{"lead_byte_first", "01 06 42 00 00 02 00 3B FF FF FF 00 00", "",
                 "offset 0x0: record lead byte 0x01, expected 0x00"},
        sim_case{"lead_byte_second", example + " 42 00 00", "",
                 "offset 0xB: record lead byte 0x42, expected 0x00"},
        sim_case{"count_2", example + " 00 02 42 00 00", "",
                 "offset 0xC: record count 0x02, expected at least 0x03 (the tag and the address)"},
        sim_case{"count_1", "00 01 42 00 00", "",
                 "offset 0x1: record count 0x01, expected at least 0x03 (the tag and the address)"},
        sim_case{"tag", example + " 00 06 41 00 00 02 00 3B FF FF FF 00 00", "",
                 "offset 0xD: record tag 0x41, expected 0x42 ('B')"},
        // The first fault is reported, even where the file is also cut short.
        sim_case{"tag_then_cut", "00 06 41 00", "", "offset 0x2: record tag 0x41, expected 0x42 ('B')"},
        sim_case{"trailer_first", example + " 00 06 42 00 00 01 02 03 00 FF FF 00 00", "",
                 "offset 0x13: record trailer byte 0x00, expected 0xFF"},
        sim_case{"trailer_last", example + " 00 06 42 00 00 01 02 03 FF FF FE 00 00", "",
                 "offset 0x15: record trailer byte 0xFE, expected 0xFF"},
        sim_case{"cut_in_address", example + " 00 06 42 00", "",
                 "offset 0xB: file ends inside a record of 11 bytes"},
        sim_case{"cut_in_trailer", example + " 00 06 42 00 00 01 02 03 FF FF", "",
                 "offset 0xB: file ends inside a record of 11 bytes"},
        sim_case{"cut_after_count", "00 FF", "", "offset 0x0: file ends inside a record of 260 bytes"},
        sim_case{"no_end_marker", example, "", "no end marker (00 00): the file may be cut short"},
        sim_case{"half_end_marker", example + " 00", "", "no end marker (00 00): the file may be cut short"},
        sim_case{"bytes_after_end", example + " 00 00 01 02 03 04 05 06 07", "",
                 "offset 0xD: 7 bytes after the end marker"},
        sim_case{"byte_after_end", "00 00 00", "", "offset 0x2: 1 byte after the end marker"},
        sim_case{"end_marker_twice", "00 00 00 00", "", "offset 0x2: 2 bytes after the end marker"}),
    testing::case_name<sim_case>);

std::string counting(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i * 7 + 1);
    return bytes;
}

std::string sim_record(std::uint16_t address, const std::string& data) {
    return std::string{'\0', static_cast<char>(data.size() + 3), 'B', static_cast<char>(address >> 8),
                       static_cast<char>(address)} +
           data + "\xFF\xFF\xFF";
}

const std::string end_marker(2, '\0');

// Each SIM record one HEX line, as long as the count byte allows, at any address.
TEST(hex_writer, one_line_per_record_up_to_252_bytes) {
    const std::string longest = counting(252);
    const std::string sim = sim_record(0xFF00, longest) + sim_record(0x0000, counting(73)) + end_marker;
    const testing::memory_reading got = testing::sim_to_hex_in_memory(sim, 4096);
    ASSERT_TRUE(got.ok) << got.fault;
    EXPECT_EQ(got.text,
              hex_record(0, 0xFF00, longest) + "\n" + hex_record(0, 0, counting(73)) + "\n" + eof_line);
    EXPECT_EQ(got.records, 2u);
    EXPECT_EQ(got.data_bytes, 252u + 73u);
}

TEST(hex_writer, crlf_ends_every_line) {
    const testing::memory_reading got = testing::sim_to_hex_in_memory(from_hex_dump(example + " 00 00"), 64,
                                                                      hex_record_bound, line_end::crlf);
    EXPECT_EQ(got.text, testing::example_line + "\r\n:00000001FF\r\n");
}

// Checksums of every byte value, against the test's own line maker.
TEST(hex_writer, checksums_of_every_byte_value) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::string data(1, static_cast<char>(byte));
        const auto address = static_cast<std::uint16_t>(byte * 0x101);
        const testing::memory_reading got =
            testing::sim_to_hex_in_memory(sim_record(address, data) + end_marker, 64);
        ASSERT_EQ(got.text, hex_record(0, address, data) + "\n" + eof_line) << "byte " << byte;
    }
}

unsigned test_seed() {
    const char* chosen = std::getenv("IHEX2SIM_SEED");
    return chosen != nullptr ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 0)) : 20261220u;
}

// A well-formed SIM file of random records of up to most_data bytes at random addresses.
std::string random_sim(std::mt19937& random, std::size_t most_data) {
    std::string sim;
    const std::size_t records = random() % 40;
    for (std::size_t r = 0; r < records; ++r) {
        std::size_t size = random() % (most_data + 1);
        if (random() % 4 == 0) size = random() % 2 == 0 ? most_data : 0;
        std::string data(size, '\0');
        for (char& byte : data) byte = static_cast<char>(random());
        sim += sim_record(static_cast<std::uint16_t>(random()), data);
    }
    return sim + end_marker;
}

// What --strict says of a SIM file's records made HEX again: none when every byte lies below
// 0x10000 and is written once, else the first fault, in record order.
line_fault strict_verdict(const std::string& sim) {
    std::vector<bool> written(0x10000);
    for (const testing::sim_record& record : testing::read_sim(sim).records) {
        if (record.address + record.data.size() > 0x10000) return line_fault::past_64k;
        for (std::size_t k = 0; k < record.data.size(); ++k)
            if (written[record.address + k]) return line_fault::written_twice;
        for (std::size_t k = 0; k < record.data.size(); ++k) written[record.address + k] = true;
    }
    return line_fault::none;
}

// Records of up to 72 bytes come back from the converter byte for byte, default and strict
// (which takes them when no byte is written twice or past 0xFFFF, and names the fault else),
// whatever the block sizes on either side.
TEST(round_trip, sim_to_hex_to_sim_is_the_same_file) {
    std::mt19937 random(test_seed());
    SCOPED_TRACE("seed " + std::to_string(test_seed()) + " (set IHEX2SIM_SEED to repeat)");
    for (int n = 0; n < 300; ++n) {
        const std::string sim = random_sim(random, sim_max_data);
        const std::size_t block = 1 + random() % 300;
        const testing::memory_reading hex =
            testing::sim_to_hex_in_memory(sim, block, hex_record_bound + random() % 2000,
                                          random() % 2 == 0 ? line_end::lf : line_end::crlf);
        ASSERT_TRUE(hex.ok) << hex.fault;
        const testing::memory_conversion back = testing::convert_in_memory(hex.text, 1 + random() % 500);
        ASSERT_TRUE(back.ok) << describe(back.fault);
        ASSERT_EQ(testing::hex_dump(back.sim), testing::hex_dump(sim));
        const testing::memory_conversion strict =
            testing::convert_in_memory(hex.text, 4096, 64 * 1024, {.strict = true});
        ASSERT_EQ(strict.fault.fault, strict_verdict(sim)) << describe(strict.fault);
        if (strict.ok) {
            ASSERT_EQ(strict.sim, sim);
        }
    }
}

// Longer records are split by the converter, into the same memory image.
TEST(round_trip, records_over_72_bytes_give_the_same_image) {
    std::mt19937 random(test_seed() + 1);
    SCOPED_TRACE("seed " + std::to_string(test_seed() + 1) + " (set IHEX2SIM_SEED to repeat)");
    for (int n = 0; n < 100; ++n) {
        const std::string sim = random_sim(random, sim_longest_data);
        const testing::memory_reading hex = testing::sim_to_hex_in_memory(sim, 1 + random() % 300);
        ASSERT_TRUE(hex.ok) << hex.fault;
        const testing::memory_conversion back = testing::convert_in_memory(hex.text, 4096);
        ASSERT_TRUE(back.ok) << describe(back.fault);
        const testing::sim_read read = testing::read_sim(back.sim);
        ASSERT_EQ(read.error, "");
        // The image the generated file describes, built from its bytes here.
        testing::memory_image want;
        for (std::size_t at = 0; sim[at + 1] != 0; at += static_cast<unsigned char>(sim[at + 1]) + 5u) {
            const unsigned address = unsigned{static_cast<unsigned char>(sim[at + 3])} << 8 |
                                     static_cast<unsigned char>(sim[at + 4]);
            for (std::size_t i = 0; i + 3 < static_cast<unsigned char>(sim[at + 1]); ++i) {
                want.bytes[(address + i) & 0xFFFF] = static_cast<std::uint8_t>(sim[at + 5 + i]);
                want.written[(address + i) & 0xFFFF] = true;
            }
        }
        const testing::memory_image got = testing::replay(read.records);
        ASSERT_EQ(got.written, want.written);
        ASSERT_EQ(got.bytes, want.bytes);
    }
}

// Overlaps named with their records, a record wrapping past 0xFFFF, an empty record, merged
// ranges and the total.
TEST(listing, table_then_address_map) {
    const std::string sim = sim_record(0x1000, counting(16)) + sim_record(0x2000, "") +
                            sim_record(0x1008, counting(16)) + sim_record(0xFFF8, counting(16)) +
                            sim_record(0x1008, counting(4)) + sim_record(0x1018, counting(1)) + end_marker;
    const testing::memory_reading got = testing::list_in_memory(sim, 5);
    ASSERT_TRUE(got.ok) << got.fault;
    EXPECT_EQ(got.text,
              "record  offset      addresses      bytes\n"
              "     1  0x00000000  0x1000-0x100F     16\n"
              "     2  0x00000018  0x2000             0\n"
              "     3  0x00000020  0x1008-0x1017     16\n"
              "     4  0x00000038  0xFFF8-0x0007     16  wraps past 0xFFFF to 0x0000\n"
              "     5  0x00000050  0x1008-0x100B      4\n"
              "     6  0x0000005C  0x1018-0x1018      1\n"
              "\n"
              "address map:\n"
              "  0x0000-0x0007      8 bytes\n"
              "  0x1000-0x1018     25 bytes\n"
              "  0xFFF8-0xFFFF      8 bytes\n"
              "written more than once:\n"
              "  0x1008-0x100B written 3 times, first by record 1, last by record 5\n"
              "  0x100C-0x100F written twice, by records 1 and 3\n"
              "total: 41 bytes in 3 ranges, 8 written more than once\n"
              "image: CRC-32 0x1C61229D of the image 0x0000-0xFFFF (gaps as 0xFF)\n");
}

// A bad file: the records read before the fault are listed, no address map.
TEST(listing, bad_file_lists_what_came_before_the_fault) {
    const testing::memory_reading got = testing::list_in_memory(from_hex_dump(example + " 00 06 41"), 3);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.fault, "offset 0xD: record tag 0x41, expected 0x42 ('B')");
    EXPECT_EQ(got.text,
              "record  offset      addresses      bytes\n"
              "     1  0x00000000  0x0000-0x0002      3\n");
}

TEST(listing, end_marker_alone) {
    const testing::memory_reading got = testing::list_in_memory(end_marker, 64);
    EXPECT_EQ(got.text,
              "record  offset      addresses      bytes\n\naddress map:\ntotal: 0 bytes in 0 ranges, 0 "
              "written more than once\nimage: no image bytes, so no CRC-32\n");
}

}  // namespace
}  // namespace ihex2sim
