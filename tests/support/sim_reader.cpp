/*
 * Gives two separate ways to a list of sim_record values. read_sim parses SIM bytes strictly,
 * stopping at the first fault, and reference_records derives the records to expect from HEX text,
 * splitting it into lines that read_line checks and turns into records. A test can compare the
 * lists directly, or pass them through replay when only the final memory matters. A placement
 * carries the extended address from line to line, so the lines must be read in order.
 */
#include "tests/support/sim_reader.hpp"

#include <cstdio>

namespace ihex2sim::testing {

void PrintTo(const sim_record& record, std::ostream* os) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", record.address);
    *os << text << ": " << record.data.size() << " bytes";
    for (const std::uint8_t byte : record.data) {
        std::snprintf(text, sizeof text, " %02X", byte);
        *os << text;
    }
}

sim_read read_sim(std::string_view bytes, std::size_t longest_record) {
    sim_read read;
    std::size_t at = 0;
    // Uses the value at has when called, so the offset is that of the record being read; records
    // read before it stay in the result.
    auto fail = [&](const std::string& why) {
        read.error = why + " at offset " + std::to_string(at);
        return read;
    };
    for (;;) {
        // The difference cannot wrap: at only moves past a record whose whole size was checked
        // against the bytes left.
        if (bytes.size() - at < 2) return fail("missing end marker");
        const auto lead = static_cast<std::uint8_t>(bytes[at]);
        const auto count = static_cast<std::uint8_t>(bytes[at + 1]);
        if (lead != 0x00) return fail("lead byte " + std::to_string(lead));
        if (count == 0x00) break;
        if (count < 3) return fail("count " + std::to_string(count));
        // 72 data bytes give a count of 75 and 80 bytes in all, the default limit.
        const std::size_t size = count + 5u;  // lead, count, then count bytes, then the trailer
        if (size > longest_record) return fail("record of " + std::to_string(size) + " bytes");
        if (bytes.size() - at < size) return fail("truncated record");
        if (bytes[at + 2] != 'B') return fail("tag");
        if (bytes.substr(at + size - 3, 3) != "\xFF\xFF\xFF") return fail("trailer");
        sim_record record;
        record.address = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at + 3]) << 8 |
                                                    static_cast<std::uint8_t>(bytes[at + 4]));
        for (std::size_t i = at + 5; i < at + size - 3; ++i)
            record.data.push_back(static_cast<std::uint8_t>(bytes[i]));
        read.records.push_back(std::move(record));
        at += size;
    }
    // The loop leaves at on the two-byte end marker, which must be the last thing in the bytes.
    if (at + 2 != bytes.size()) return fail("bytes after the end marker");
    return read;
}

memory_image replay(const std::vector<sim_record>& records) {
    memory_image image;
    for (const sim_record& record : records) {
        for (std::size_t i = 0; i < record.data.size(); ++i) {
            const std::uint16_t address = static_cast<std::uint16_t>(record.address + i);
            image.bytes[address] = record.data[i];
            image.written[address] = true;
        }
    }
    return image;
}

namespace {

int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte at line[at], line[at + 1], or -1.
int byte_at(const std::string& line, std::size_t at) {
    if (at + 1 >= line.size()) return -1;
    const int high = digit(line[at]);
    const int low = digit(line[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool blank(const std::string& line) {
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '\v' && c != '\f') return false;
    return true;
}

// With a base: the window, and the address the last extended address record set.
struct placement {
    std::optional<std::uint32_t> base;
    std::uint64_t extended = 0;
    bool segment = false;  // the last extended address record was a segment's (02)
};

// false when the line should be refused.
bool read_line(const std::string& line, std::vector<sim_record>& records, placement& place) {
    if (line.size() > 1024) return false;
    if (blank(line)) return true;
    // Column 0 is not looked at. Each field is two digits, and a line that is not blank needs its
    // count, address and type whatever that type is.
    const int count = byte_at(line, 1);
    const int high = byte_at(line, 3);
    const int low = byte_at(line, 5);
    const int type = byte_at(line, 7);
    if (count < 0 || high < 0 || low < 0 || type < 0) return false;
    // The column where the checksum starts: 15 for a count of 3. Its digits are not compared with
    // a sum here.
    const std::size_t checksum = 9 + 2 * static_cast<std::size_t>(count);
    for (std::size_t at = checksum; at <= checksum + 2 && at < line.size(); ++at)
        if (line[at] == ':') return false;  // a second record, in the checksum's columns or after them
    if (place.base && (type == 2 || type == 4)) {
        const int value_high = byte_at(line, 9);
        const int value_low = byte_at(line, 11);
        if (count != 2 || value_high < 0 || value_low < 0) return false;
        const std::uint64_t value = static_cast<std::uint64_t>(value_high * 256 + value_low);
        place.extended = type == 2 ? value * 16 : value * 65536;
        place.segment = type == 2;
        return true;
    }
    // End-of-file records leave here too and do not stop the reading; without a base, so do types
    // 02 and 04.
    if (type != 0) return true;
    std::vector<std::uint8_t> data;
    for (int i = 0; i < count; ++i) {
        const int value = byte_at(line, 9 + 2 * static_cast<std::size_t>(i));
        if (value < 0) return false;
        data.push_back(static_cast<std::uint8_t>(value));
    }
    unsigned address = static_cast<unsigned>(high * 256 + low);
    if (place.base) {
        // A segment's record that runs past its offset FFFF is refused, as an 8086 would wrap it;
        // every byte, and the start of a record without any, inside the window.
        if (place.segment && address + static_cast<unsigned>(count) > 0x10000) return false;
        // 64 bits keep the sums from wrapping past 0xFFFFFFFF. With base and extended both
        // 0x10000, address FFFF and two data bytes, last is 0x20000, beyond 0x1FFFF, so the line
        // is refused.
        const std::uint64_t first = place.extended + address;
        const std::uint64_t last = first + (count == 0 ? 0 : static_cast<std::uint64_t>(count) - 1);
        if (first < *place.base || last > std::uint64_t{*place.base} + 0xFFFF) return false;
        address = static_cast<unsigned>(first - *place.base);
    }
    // The loop body runs at least once, so a data record without bytes still gives one SIM record.
    // 255 bytes are split into 72, 72, 72 and 39, at address + 0, 72, 144 and 216.
    std::size_t done = 0;
    do {
        const std::size_t chunk = std::min<std::size_t>(72, data.size() - done);
        sim_record record;
        record.address = static_cast<std::uint16_t>(address + done);
        record.data.assign(data.begin() + static_cast<std::ptrdiff_t>(done),
                           data.begin() + static_cast<std::ptrdiff_t>(done + chunk));
        records.push_back(std::move(record));
        done += chunk;
    } while (done < data.size());
    return true;
}

}  // namespace

std::optional<std::vector<sim_record>> reference_records(std::string_view text,
                                                         std::optional<std::uint32_t> base) {
    std::vector<sim_record> records;
    placement place{base};
    std::string line;
    bool after_cr = false;
    for (const char c : text) {
        // Ends the text, but the line gathered so far is still read after the loop.
        if (c == '\x1a') break;
        if (c == '\r') {
            after_cr = true;
            continue;
        }
        // Carriage returns before a record mark end the line; anywhere else they are dropped.
        const bool cr_line_end = after_cr && c == ':';
        after_cr = false;
        // There is no continue here: the ':' that showed the line's end is added to the fresh line
        // below.
        if (cr_line_end) {
            if (!read_line(line, records, place)) return std::nullopt;
            line.clear();
        }
        if (c == '\n') {
            if (!read_line(line, records, place)) return std::nullopt;
            line.clear();
            continue;
        }
        line += c;
    }
    // Reads a last line that has no LF. After a final LF the line is empty, which counts as blank
    // and is accepted.
    if (!read_line(line, records, place)) return std::nullopt;
    return records;
}

}  // namespace ihex2sim::testing
