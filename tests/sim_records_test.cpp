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
#include "records/kernels/choice.hpp"
#include "records/sim_records.hpp"
#include "records/whole_pages.hpp"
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
// The end-of-file record that closes the HEX text of a good file. Its fields 00, 0000 and 01 sum
// to 1, so the checksum is FF.
const std::string eof_line = ":00000001FF\n";

// An empty fault marks a file that must be accepted, and only then is hex compared. A case with a
// fault leaves hex empty.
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
    // Block size 1 brings the bytes in singly, and size + 1 takes the whole file with room to
    // spare. The + 1 also gives the empty file its one pass, since the loop would otherwise run
    // zero times.
    for (std::size_t block = 1; block <= sim.size() + 1; ++block) {
        SCOPED_TRACE("block size " + std::to_string(block));
        const testing::memory_reading got = testing::sim_to_hex_in_memory(sim, block);
        EXPECT_EQ(got.fault, c.fault);
        // Success and an empty fault must go together, so a reading that fails without words, or
        // succeeds with some, is caught too.
        EXPECT_EQ(got.ok, c.fault.empty());
        if (got.ok) {
            EXPECT_EQ(got.text, c.hex);
        }
    }
}

// A record takes 8 bytes besides its data: lead, count, tag, two of address and three of trailer.
// The example's 3 data bytes make 11, so a second record starts at 0xB, with its count at 0xC, its
// tag at 0xD and, after 3 data bytes, its trailer at 0x13 to 0x15. The count covers tag, address
// and data, so the full length is count + 5: a count of 0xFF announces 260 bytes.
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

// Bytes 1, 8, 15 and so on, modulo 256. As 7 is odd, no value comes twice within 256 bytes, so a
// lost, repeated or swapped byte in a record shows up in the comparison.
std::string counting(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(i * 7 + 1);
    return bytes;
}

// Builds one well-formed record. The count byte holds the data size plus 3 for tag and address, so
// data may be at most 252 bytes; more would wrap the count. The address goes high byte first.
std::string sim_record(std::uint16_t address, const std::string& data) {
    // The braces make a string from a list of characters, which keeps the leading zero byte; a
    // string literal would end at it.
    return std::string{'\0', static_cast<char>(data.size() + 3), 'B', static_cast<char>(address >> 8),
                       static_cast<char>(address)} +
           data + "\xFF\xFF\xFF";
}

// Built by count, because a literal of two zero bytes would convert to an empty string.
const std::string end_marker(2, '\0');

// Each SIM record one HEX line, as long as the count byte allows, at any address.
TEST(hex_writer, one_line_per_record_up_to_252_bytes) {
    // The count byte ends at 255, and 3 of that go to the tag and the address, which leaves 252.
    const std::string longest = counting(252);
    // At 0xFF00 the 252 bytes end at 0xFFFB, just short of the wrap. The 73 bytes of the second
    // record are one more than the converter keeps in a single record, and the writer must still
    // not split them.
    const std::string sim = sim_record(0xFF00, longest) + sim_record(0x0000, counting(73)) + end_marker;
    const testing::memory_reading got = testing::sim_to_hex_in_memory(sim, 4096);
    ASSERT_TRUE(got.ok) << got.fault;
    EXPECT_EQ(got.text,
              hex_record(0, 0xFF00, longest) + "\n" + hex_record(0, 0, counting(73)) + "\n" + eof_line);
    EXPECT_EQ(got.records, 2u);
    // Only data bytes are counted, not the lead, count, tag, address or trailer bytes, nor the end
    // marker.
    EXPECT_EQ(got.data_bytes, 252u + 73u);
}

TEST(hex_writer, crlf_ends_every_line) {
    // The buffer size is spelled out here only because the line end comes after it in the argument
    // list.
    const testing::memory_reading got = testing::sim_to_hex_in_memory(from_hex_dump(example + " 00 00"), 64,
                                                                      hex_record_bound, line_end::crlf);
    EXPECT_EQ(got.text, testing::example_line + "\r\n:00000001FF\r\n");
}

// Checksums of every byte value, against the test's own line maker.
TEST(hex_writer, checksums_of_every_byte_value) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::string data(1, static_cast<char>(byte));
        // Multiplying by 0x101 puts the byte in both halves of the address, up to 0xFFFF for 255.
        // The line then sums to 1 + 3 * byte, and as 3 is odd, the 256 sums differ modulo 256, so
        // each checksum value occurs once. For byte 0x55 the sum is 0x100 and the checksum 00.
        const auto address = static_cast<std::uint16_t>(byte * 0x101);
        const testing::memory_reading got =
            testing::sim_to_hex_in_memory(sim_record(address, data) + end_marker, 64);
        ASSERT_EQ(got.text, hex_record(0, address, data) + "\n" + eof_line) << "byte " << byte;
    }
}

// The kernels whose writers this processor runs: the portable one first, the reference.
std::vector<hex_kernel> writers_here() {
    std::vector<hex_kernel> kernels;
    for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2})
        if (kernel_runs_here(kernel)) kernels.push_back(kernel);
    return kernels;
}

// The usual record's checksum of every byte value, from every writer, in a run of them and
// alone, against the test's own line maker.
TEST(hex_writer, every_writer_checksums_usual_records_of_every_byte_value) {
    for (const hex_kernel kernel : writers_here()) {
        std::string sim;
        std::string hex;
        for (unsigned byte = 0; byte < 256; ++byte) {
            std::string data(16, static_cast<char>(byte));
            data[byte % 16] = static_cast<char>(~byte);
            const auto address = static_cast<std::uint16_t>(byte * 0x0102);
            sim += sim_record(address, data);
            hex += hex_record(0, address, data) + "\n";
        }
        for (const std::size_t block : {std::size_t{4096}, usual_sim_record}) {
            const testing::memory_reading got =
                testing::sim_to_hex_in_memory(sim + end_marker, block, 8192, line_end::lf, kernel);
            ASSERT_EQ(got.text, hex + eof_line) << kernel_name(kernel) << ", block " << block;
        }
    }
}

// A SIM file of the usual 16-byte records at random addresses, with records of other lengths
// (15, 17, 0 and 252 bytes) among them, then the end marker; the 300th record with the fault
// planted.
enum class planted : std::uint8_t { none, lead, count, tag, trailer, next_lead_only, cut };

std::string usual_sim_file(std::mt19937& random, planted fault) {
    std::string sim;
    for (int i = 0; i < 400; ++i) {
        const std::size_t lengths[] = {16, 16, 16, 16, 16, 16, 15, 17, 0, 252};
        const std::size_t n = i == 300 ? 16 : lengths[random() % 10];
        const auto address = static_cast<std::uint16_t>(random());
        std::string data(n, '\0');
        for (char& byte : data) byte = static_cast<char>(random());
        std::string record = sim_record(address, data);
        if (i == 300) {
            switch (fault) {
                case planted::none: break;
                case planted::lead: record[0] = '\x01'; break;
                case planted::count: record[1] = '\x14'; break;
                case planted::tag: record[2] = 'C'; break;
                case planted::trailer: record[record.size() - 1 - random() % 3] = '\xFE'; break;
                case planted::next_lead_only: record += '\x01'; break;
                case planted::cut: return sim + record.substr(0, 1 + random() % 22);
            }
        }
        sim += record;
    }
    return sim + end_marker;
}

// Each vector kernel's writer writes what the portable one writes, the faults included,
// whatever the blocks (a usual record cut by a block's end or whole in it; the 105 bytes that
// the loads of four usual records reach in the block or not) and the room of the output (a
// write inside a run of usual records, or none).
TEST(hex_writer, every_writer_writes_the_lines_of_the_portable_one) {
    std::mt19937 random(11);
    for (const hex_kernel kernel : writers_here()) {
        for (const planted fault : {planted::none, planted::lead, planted::count, planted::tag,
                                    planted::trailer, planted::next_lead_only, planted::cut}) {
            const std::string sim = usual_sim_file(random, fault);
            for (const std::size_t block :
                 {std::size_t{1}, std::size_t{23}, std::size_t{24}, std::size_t{25}, std::size_t{104},
                  std::size_t{105}, std::size_t{4096}, sim.size()}) {
                for (const std::size_t room : {hex_record_bound, hex_record_bound + 100, std::size_t{8192}}) {
                    for (const line_end end : {line_end::lf, line_end::crlf}) {
                        const testing::memory_reading portable =
                            testing::sim_to_hex_in_memory(sim, block, room, end);
                        const testing::memory_reading got =
                            testing::sim_to_hex_in_memory(sim, block, room, end, kernel);
                        const std::string where = std::string(kernel_name(kernel)) + ", fault " +
                                                  std::to_string(static_cast<int>(fault)) + ", block " +
                                                  std::to_string(block) + ", room " + std::to_string(room);
                        ASSERT_EQ(got.text, portable.text) << where;
                        ASSERT_EQ(got.ok, portable.ok) << where;
                        ASSERT_EQ(got.fault, portable.fault) << where;
                        ASSERT_EQ(got.records, portable.records) << where;
                        ASSERT_EQ(got.data_bytes, portable.data_bytes) << where;
                        ASSERT_EQ(portable.ok, fault == planted::none) << where;
                    }
                }
            }
        }
    }
}

// With room for more than a page, the text goes out in whole pages, the start of the next line
// held back, and the last write takes the rest, for every writer.
TEST(hex_writer, writes_whole_pages_but_the_last) {
    std::mt19937 random(12);
    const std::string sim = usual_sim_file(random, planted::none);
    for (const hex_kernel kernel : writers_here()) {
        for (const std::size_t room : {file_page_size + hex_record_bound, 3 * file_page_size + 1000}) {
            const testing::memory_reading got =
                testing::sim_to_hex_in_memory(sim, 4096, room, line_end::lf, kernel);
            ASSERT_EQ(got.text, testing::sim_to_hex_in_memory(sim, 4096, 1 << 20).text) << room;
            ASSERT_GT(got.writes.size(), 2u) << room;
            for (std::size_t i = 0; i + 1 < got.writes.size(); ++i)
                ASSERT_EQ(got.writes[i] % file_page_size, 0u) << kernel_name(kernel) << ", write " << i;
        }
    }
}

// A bad file found after the first write ends the text at a line: every line of the records
// before the fault is written, though the whole pages alone would end inside one; before any
// write, nothing is written.
TEST(hex_writer, a_bad_file_leaves_the_lines_before_it_whole_or_none) {
    std::mt19937 random(12);
    const std::string sim = usual_sim_file(random, planted::none);
    const std::string cut = sim.substr(0, sim.size() / 2);
    std::size_t whole = 0;  // the bytes of the records whole in cut
    while (whole + 2 <= cut.size() && whole + static_cast<std::uint8_t>(cut[whole + 1]) + 5u <= cut.size())
        whole += static_cast<std::uint8_t>(cut[whole + 1]) + 5u;
    std::string before = testing::sim_to_hex_in_memory(cut.substr(0, whole) + end_marker, 4096, 1 << 20).text;
    before.resize(before.size() - std::string(":00000001FF\n").size());
    for (const hex_kernel kernel : writers_here()) {
        for (const std::size_t room :
             {file_page_size + hex_record_bound, 3 * file_page_size + 1000, std::size_t{1} << 20}) {
            const testing::memory_reading got =
                testing::sim_to_hex_in_memory(cut, 4096, room, line_end::lf, kernel);
            ASSERT_FALSE(got.ok);
            const std::string expected = room < before.size() ? before : "";
            EXPECT_EQ(got.text, expected) << kernel_name(kernel) << ", room " << room;
        }
    }
}

// Base 0 lets the variable be decimal, 0x hexadecimal or octal with a leading 0. Text that is no
// number gives seed 0.
unsigned test_seed() {
    const char* chosen = std::getenv("IHEX2SIM_SEED");
    return chosen != nullptr ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 0)) : 20261220u;
}

// A well-formed SIM file of random records of up to most_data bytes at random addresses.
std::string random_sim(std::mt19937& random, std::size_t most_data) {
    std::string sim;
    // From 0 to 39 records; with none, the file is the end marker alone, which is still well
    // formed.
    const std::size_t records = random() % 40;
    for (std::size_t r = 0; r < records; ++r) {
        std::size_t size = random() % (most_data + 1);
        // One record in four, on average, is pushed to a limit, half of them full and half empty,
        // as an even draw over the sizes would seldom hit either.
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
    // One past the seed of the test above, so that this one draws a different sequence.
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
        // Walks from lead byte to lead byte: the count at at + 1 covers tag, address and data, and
        // the 5 adds lead, count and trailer, so a count of 6 steps 11 bytes. A count of 0 is the
        // end marker. There is no other bound, so the walk relies on random_sim having ended the
        // file with one.
        for (std::size_t at = 0; sim[at + 1] != 0; at += static_cast<unsigned char>(sim[at + 1]) + 5u) {
            // The casts to unsigned char matter where char is signed: a byte of 0x80 or more would
            // otherwise extend its sign into the address.
            const unsigned address = unsigned{static_cast<unsigned char>(sim[at + 3])} << 8 |
                                     static_cast<unsigned char>(sim[at + 4]);
            // Runs count - 3 times, so not at all for an empty record with count 3.
            for (std::size_t i = 0; i + 3 < static_cast<unsigned char>(sim[at + 1]); ++i) {
                // Addresses wrap at 16 bits: 4 bytes at 0xFFFE land at 0xFFFE, 0xFFFF, 0x0000 and
                // 0x0001. Where records overlap, the later one in the file wins.
                want.bytes[(address + i) & 0xFFFF] = static_cast<std::uint8_t>(sim[at + 5 + i]);
                // Kept apart from the value, so that a zero written to an address differs from an
                // address never written.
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
    // The second record starts at 0xB, so its wrong tag is at 0xD. The file also ends there, but
    // the tag is the fault reported.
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
