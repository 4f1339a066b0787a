// Test-only readers: a SIM file read back into records, and a plain reference reading of HEX
// text into the SIM records it should give. Neither shares code with the converter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ihex2sim::testing {

struct sim_record {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const sim_record&) const = default;
};

// "0x1234: 3 bytes 00 01 02", so that EXPECT_EQ on records shows where they differ.
void PrintTo(const sim_record& record, std::ostream* os);

struct sim_read {
    std::vector<sim_record> records;
    std::string error;  // empty when the file is well formed
};

// Reads a whole SIM file; refuses a lead byte other than 00, a count below 3, a tag other than
// 'B', a record longer than longest_record bytes (80, or up to 260 for --max-record), a missing
// FF FF FF trailer, a missing end marker and bytes after it.
sim_read read_sim(std::string_view bytes, std::size_t longest_record = 80);

// A 64 KiB memory image and which of its bytes were written.
struct memory_image {
    std::array<std::uint8_t, 0x10000> bytes{};
    std::array<bool, 0x10000> written{};
};

// Replays the records into an image, in order (a later record wins), addresses modulo 64 KiB.
memory_image replay(const std::vector<sim_record>& records);

// The SIM records a HEX text should convert to, read the plain way (one character at a time),
// or nothing when some line of it should be refused. With a base, as --base reads it: extended
// segment and linear addresses applied, every data byte inside base..base+0xFFFF, no record
// of a segment past its offset FFFF.
std::optional<std::vector<sim_record>> reference_records(std::string_view text,
                                                         std::optional<std::uint32_t> base = std::nullopt);

}  // namespace ihex2sim::testing
