// The whole reading of a SIM file over blocks, and its conversion to Intel HEX text. The
// caller owns the buffers and says where blocks come from and where records or text go, so
// that the run, the tests, the benchmark and the fuzzer all drive these same loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "records/hex_records.hpp"
#include "records/kernels/avx2_encode.hpp"
#include "records/kernels/choice.hpp"
#include "records/kernels/line_writer.hpp"
#include "records/kernels/portable_encode.hpp"
#include "records/kernels/sse2_encode.hpp"
#include "records/sim_listing.hpp"
#include "records/sim_records.hpp"
#include "records/whole_pages.hpp"

namespace ihex2sim {

enum class sim_reading_stop : std::uint8_t { finished, bad_file, source_failed, sink_failed };

struct sim_reading_result {
    sim_reading_stop stop = sim_reading_stop::finished;
    sim_fault_report fault;     // bad_file: the first fault
    std::uint64_t records = 0;  // read so far
    std::uint64_t data_bytes = 0;
};

struct taken_run {
    std::size_t consumed = 0;  // bytes of the block
    bool taken = true;         // false: take failed on the last record
};

// The good records whole at the block's start, handed to take straight from the block, until
// another comes or take fails; runs of the usual record first handed whole to take_usual, which
// takes as many as it will and returns their bytes. Only the run's bytes and records are counted
// record by record, in locals that stay in registers; `at` is moved past them at the end.
template <class Take, class TakeUsual>
taken_run take_good_records(sim_position& at, std::span<const std::uint8_t> block, Take& take,
                            TakeUsual& take_usual) {
    std::size_t consumed = 0;
    std::uint64_t records = 0;
    bool taken = true;
    for (;;) {
        const std::size_t usual = take_usual(block.subspan(consumed));
        consumed += usual;
        records += usual / usual_sim_record;
        const std::size_t size = good_record_size(block.subspan(consumed));
        if (size == 0) break;
        const std::span<const std::uint8_t> record = block.subspan(consumed, size);
        ++records;
        taken =
            take(sim_record_view{static_cast<std::uint16_t>(record[3] << 8 | record[4]),
                                 record.subspan(sim_header_size, size - sim_header_size - sim_trailer_size),
                                 at.offset + consumed, at.records + records});
        consumed += size;
        if (!taken) break;
    }
    at.offset += consumed;
    at.records += records;
    at.data_bytes += consumed - records * (sim_header_size + sim_trailer_size);
    return {consumed, taken};
}

// A take_usual that takes none.
inline std::size_t take_no_usual_records(std::span<const std::uint8_t>) { return 0; }

// Reads the SIM bytes that read(input) delivers and hands each record to take, in order. read
// fills a prefix of the span it is given and returns its size, 0 at the end of the input, or
// nothing on failure; take returns false on failure. Either failure, or a fault of the file,
// stops the reading at once. input must not be empty.
template <class Source, class Take, class TakeUsual = decltype(take_no_usual_records)&>
sim_reading_result read_sim_blocks(std::span<std::uint8_t> input, Source&& read, Take&& take,
                                   TakeUsual&& take_usual = take_no_usual_records) {
    sim_reader reader;
    const auto stopped = [&](sim_reading_stop stop, const sim_fault_report& fault = {}) {
        return sim_reading_result{stop, fault, reader.at.records, reader.at.data_bytes};
    };
    for (;;) {
        const std::optional<std::size_t> got = read(input);
        if (!got) return stopped(sim_reading_stop::source_failed);
        if (*got == 0) break;
        std::span<const std::uint8_t> rest = input.first(*got);
        while (!rest.empty()) {
            // The usual records first, straight from the block, the position kept in a local
            // (in registers) while they last; then whatever else comes.
            if (between_records(reader)) {
                const taken_run run = take_good_records(reader.at, rest, take, take_usual);
                rest = rest.subspan(run.consumed);
                if (!run.taken) return stopped(sim_reading_stop::sink_failed);
            }
            if (rest.empty()) break;
            const sim_step step = read_sim_record(reader, rest);
            if (step.fault.fault != sim_fault::none) return stopped(sim_reading_stop::bad_file, step.fault);
            rest = rest.subspan(step.consumed);
            if (step.has_record && !take(step.record)) return stopped(sim_reading_stop::sink_failed);
        }
    }
    const sim_fault_report last = finish_sim_reading(reader);
    if (last.fault != sim_fault::none) return stopped(sim_reading_stop::bad_file, last);
    return stopped(sim_reading_stop::finished);
}

// Text out of fixed lines, its whole pages written whenever the room left might not take
// another line.
template <class Sink>
struct line_buffer {
    page_output<char, Sink> out;  // at least hex_record_bound bytes

    std::span<char, hex_record_bound> next_line() { return out.room().template first<hex_record_bound>(); }
    bool add(std::size_t size) {
        out.held += size;
        return out.make_room(hex_record_bound);
    }
};

// Converts the SIM bytes read delivers into Intel HEX text handed to write: a data record for
// each SIM record, written by `writer` (a hex_line_writer), the end-of-file record last.
// Nothing of the end-of-file record is written when the SIM file is bad; output must hold at
// least hex_record_bound bytes.
template <hex_line_writer writer, class Source, class Sink>
sim_reading_result convert_sim_blocks_with(std::span<std::uint8_t> input, std::span<char> output,
                                           line_end end, Source&& read, Sink&& write) {
    line_buffer<Sink> lines{{output, write}};
    const typename writer::constants k = writer::make_constants(end);
    const auto take = [&](const sim_record_view& record) {
        return lines.add(writer::write(lines.next_line(), record.address, record.data, end, k));
    };
    // Runs of the usual record, as far as the lines leave hex_record_bound bytes of room.
    const auto take_usual = [&](std::span<const std::uint8_t> block) {
        const written_run run = writer::write_usual_records(lines.out.room(), block, k);
        lines.out.held += run.written;
        return run.consumed;
    };
    sim_reading_result result = read_sim_blocks(input, read, take, take_usual);
    if (result.stop == sim_reading_stop::bad_file) lines.out.end_at_fault();
    if (result.stop != sim_reading_stop::finished) return result;
    lines.out.held += write_hex_end_record(lines.next_line(), end);
    if (!lines.out.flush()) result.stop = sim_reading_stop::sink_failed;
    return result;
}

// The conversion with the writer of the kernel the run chose (one this processor runs:
// kernel_runs_here), its loop compiled for that kernel as a whole.
template <class Source, class Sink>
sim_reading_result convert_sim_blocks(hex_kernel kernel, std::span<std::uint8_t> input,
                                      std::span<char> output, line_end end, Source&& read, Sink&& write) {
    return run_with_kernel(kernel, [&]<hex_kernel chosen>() {
        return convert_sim_blocks_with<kernel_line_writer<chosen>>(input, output, end, read, write);
    });
}

template <class Sink>
listing_line next_listing_line(line_buffer<Sink>& lines) {
    return lines.next_line().template first<listing_line_bound>();
}

// The address map's part of the listing: the ranges, the overlaps, the total, the image's CRC.
template <class Sink>
bool list_address_map(line_buffer<Sink>& lines, const address_map& map) {
    bool written = lines.add(map_heading(next_listing_line(lines)));
    for (address_range range = next_written_range(map, 0); written && range.start != range.end;
         range = next_written_range(map, range.end))
        written = lines.add(range_line(next_listing_line(lines), range));
    const map_totals totals = total_of(map);
    if (written && totals.overlapped > 0) written = lines.add(overlap_heading(next_listing_line(lines)));
    for (address_range overlap = next_overlap(map, 0); written && overlap.start != overlap.end;
         overlap = next_overlap(map, overlap.end))
        written = lines.add(overlap_line(next_listing_line(lines), map, overlap));
    return written && lines.add(totals_line(next_listing_line(lines), totals)) &&
           lines.add(image_line(next_listing_line(lines), map.image));
}

// Lists the SIM bytes read delivers as text handed to write: the table of records as they are
// read, then, when the file is good, the address map. map starts empty; output must hold at
// least hex_record_bound bytes.
template <class Source, class Sink>
sim_reading_result list_sim_blocks(std::span<std::uint8_t> input, std::span<char> output, address_map& map,
                                   Source&& read, Sink&& write) {
    line_buffer<Sink> lines{{output, write}};
    sim_reading_result result;
    if (!lines.add(table_heading(next_listing_line(lines)))) {
        result.stop = sim_reading_stop::sink_failed;
        return result;
    }
    const auto take = [&](const sim_record_view& record) {
        add_to_map(map, record);
        return lines.add(table_row(next_listing_line(lines), record));
    };
    result = read_sim_blocks(input, read, take);
    if (result.stop == sim_reading_stop::finished) {
        if (!list_address_map(lines, map) || !lines.out.flush()) result.stop = sim_reading_stop::sink_failed;
    } else if (result.stop == sim_reading_stop::bad_file) {
        lines.out.flush();  // the records listed before the fault, shown before its message
    }
    return result;
}

}  // namespace ihex2sim
