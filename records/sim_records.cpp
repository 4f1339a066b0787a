/*
 * Handles the SIM bytes that cannot be taken as one whole, good record from a block: records cut
 * by a block's end, faults, the end marker and what follows it. Each call returns after at most
 * one record, so the caller calls again with the unconsumed rest; a partial record stays in the
 * reader between calls. When the input ends, finish_sim_reading judges the file from what the
 * reader still holds, and describe puts a fault into words.
 */
#include "records/sim_records.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ihex2sim {
namespace {

// The count covers the tag, the address and the data, but not the lead, itself or the trailer: a
// count of 13 means 18 bytes.
constexpr std::size_t record_size_of(std::uint8_t count) { return std::size_t{count} + 2 + sim_trailer_size; }

constexpr std::uint8_t end_marker_count = 0x00;

// The fault, if any, of the byte at `index` of a record of `size` bytes (index 0 and 1: the
// size is not known yet). A count of 0 is the end marker's, which the caller looks for.
sim_fault check_record_byte(std::size_t index, std::uint8_t byte, std::size_t size) {
    switch (index) {
        case 0: return byte == sim_lead ? sim_fault::none : sim_fault::lead_byte;
        case 1:
            return byte == end_marker_count || byte >= sim_least_count ? sim_fault::none
                                                                       : sim_fault::short_count;
        case 2: return byte == sim_tag ? sim_fault::none : sim_fault::tag;
        default:
            // In an 18-byte record, indexes 3 to 14 are address and data and may hold any value;
            // 15 to 17 must be trailer bytes.
            if (index + sim_trailer_size < size) return sim_fault::none;
            return byte == sim_trailer_byte ? sim_fault::none : sim_fault::trailer;
    }
}

sim_step fault_step(std::size_t consumed, sim_fault fault, std::uint64_t offset, std::uint8_t found) {
    sim_step step;
    step.consumed = consumed;
    step.fault = {fault, offset, found, 0};
    return step;
}

// Bytes after the end marker are swallowed and counted, not reported at once, so that the final
// fault can give their total.
sim_step take_after_end(sim_reader& reader, std::size_t consumed, std::size_t rest) {
    reader.after_end += rest;
    reader.at.offset += rest;
    sim_step step;
    step.consumed = consumed + rest;
    return step;
}

// A record put together byte by byte, each byte checked as it comes.
sim_step read_record_bytes(sim_reader& reader, std::span<const std::uint8_t> block) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        const std::uint8_t byte = block[i];
        const std::size_t index = reader.held;
        // The size is known once the count byte is held; before that, 0 stands in and the first
        // two cases do not use it.
        const std::size_t size = index >= 2 ? record_size_of(reader.record[1]) : 0;
        const sim_fault fault = check_record_byte(index, byte, size);
        // The offset still points at this block's first byte here, so adding i gives the file
        // offset of the bad byte.
        if (fault != sim_fault::none) return fault_step(i, fault, reader.at.offset + i, byte);
        reader.record[reader.held++] = byte;
        // Must come before the size test: a count of 0 would otherwise be taken for a 5-byte
        // record.
        if (reader.held == 2 && byte == end_marker_count) {
            reader.held = 0;
            reader.ended = true;
            reader.at.offset += i + 1;
            return take_after_end(reader, i + 1, block.size() - (i + 1));
        }
        if (reader.held >= 2 && reader.held == record_size_of(reader.record[1])) {
            // Saved before held is cleared; clearing it lets the next byte start a new record.
            const std::size_t record_size = reader.held;
            reader.at.offset +=
                i + 1 - record_size;  // to the record's start, where take_good_record counts from
            reader.held = 0;
            sim_step step;
            step.consumed = i + 1;
            step.has_record = true;
            // The view points into reader.record, which the next cut record overwrites.
            step.record = take_good_record(
                reader.at, std::span<const std::uint8_t>(reader.record).first(record_size), record_size);
            return step;
        }
    }
    // The block ended inside a record. The offset now includes the held bytes, which
    // finish_sim_reading subtracts to find the record's start.
    reader.at.offset += block.size();
    sim_step step;
    step.consumed = block.size();
    return step;
}

// digits is a minimum width: 5 gives 0x5 with 1 and 0x05 with 2. The longest result, 0x and 16
// digits, fits the array.
std::string hex_number(std::uint64_t value, int digits = 1) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text.data();
}

std::string byte_fault(const sim_fault_report& report, const char* what, const char* expected) {
    return "offset " + hex_number(report.offset) + ": " + what + " " + hex_number(report.found, 2) +
           ", expected " + expected;
}

}  // namespace

sim_step read_sim_record_in_pieces(sim_reader& reader, std::span<const std::uint8_t> block) {
    if (reader.ended) return take_after_end(reader, 0, block.size());
    return read_record_bytes(reader, block);
}

sim_fault_report finish_sim_reading(const sim_reader& reader) {
    if (reader.ended) {
        if (reader.after_end == 0) return {};
        // The offset has moved past the extra bytes, so subtracting their number gives the first
        // of them.
        return {sim_fault::bytes_after_end, reader.at.offset - reader.after_end, 0, reader.after_end};
    }
    // Every byte taken moves the offset, so 0 means that none came.
    if (reader.at.offset == 0) return {sim_fault::empty_file, 0, 0, 0};
    // A lone 00 may be a record's start as well as half the end marker.
    if (reader.held < 2) return {sim_fault::no_end_marker, reader.at.offset, 0, 0};
    // Two held bytes include the count, so the size of the unfinished record is known.
    return {sim_fault::cut_in_record, reader.at.offset - reader.held, 0, record_size_of(reader.record[1])};
}

bool begins_as_sim_file(std::span<const std::uint8_t> start) {
    // Matches just when start is these two bytes and no more; 00 00 followed by anything fails
    // both tests.
    if (std::ranges::equal(start, sim_end_marker)) return true;
    return start.size() >= 3 && start[0] == sim_lead && start[1] >= sim_least_count && start[2] == sim_tag;
}

std::string describe(const sim_fault_report& report) {
    switch (report.fault) {
        case sim_fault::none: break;
        case sim_fault::empty_file: return "empty file: no SIM records, no end marker";
        case sim_fault::lead_byte: return byte_fault(report, "record lead byte", "0x00");
        case sim_fault::short_count:
            return byte_fault(report, "record count", "at least 0x03 (the tag and the address)");
        case sim_fault::tag: return byte_fault(report, "record tag", "0x42 ('B')");
        case sim_fault::trailer: return byte_fault(report, "record trailer byte", "0xFF");
        case sim_fault::cut_in_record:
            return "offset " + hex_number(report.offset) + ": file ends inside a record of " +
                   std::to_string(report.size) + " bytes";
        case sim_fault::no_end_marker: return "no end marker (00 00): the file may be cut short";
        case sim_fault::bytes_after_end:
            return "offset " + hex_number(report.offset) + ": " + std::to_string(report.size) +
                   (report.size == 1 ? " byte" : " bytes") + " after the end marker";
    }
    return "";
}

}  // namespace ihex2sim
