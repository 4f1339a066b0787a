// The portable writer of HEX lines (sim2ihex's writer where no vector kernel is chosen): every
// record byte by byte, each byte's two digits one copy from a table; runs of the usual record,
// 16 bytes, straight from the SIM block. Measured with callgrind (docs/performance.md): sim2ihex
// spends 121 instructions on a 16-byte record, reading and checking it included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "records/hex_records.hpp"
#include "records/kernels/line_writer.hpp"
#include "records/sim_records.hpp"

namespace ihex2sim::portable {

struct line_writer {
    struct constants {
        line_end end;
    };
    static constants make_constants(line_end end) { return {end}; }

    // The lines of the usual records at the block's start, as long as they come and room keeps
    // hex_record_bound characters free after them: the loop over their 16 bytes unrolled.
    static written_run write_usual_records(std::span<char> room, std::span<const std::uint8_t> block,
                                           const constants& k) {
        if (room.size() < 2 * hex_record_bound || block.size() < usual_sim_record) return {};
        const line_end end = k.end;
        char* at = room.data();
        const std::uint8_t* record = block.data();
        const char* const last_line = room.data() + room.size() - 2 * hex_record_bound;
        const std::uint8_t* const last_record = block.data() + block.size() - usual_sim_record;
        while (at <= last_line && record <= last_record && is_usual_sim_record(record)) {
            const auto address = static_cast<std::uint16_t>(record[3] << 8 | record[4]);
            at += write_hex_data_record(std::span<char, hex_record_bound>(at, hex_record_bound), address,
                                        std::span<const std::uint8_t, 16>(record + sim_header_size, 16), end,
                                        put_data);
            record += usual_sim_record;
        }
        return {static_cast<std::size_t>(at - room.data()), static_cast<std::size_t>(record - block.data())};
    }

    static std::size_t write(std::span<char, hex_record_bound> out, std::uint16_t address,
                             std::span<const std::uint8_t> data, line_end end, const constants&) {
        return write_hex_data_record(out, address, data, end, put_data);
    }

private:
    static constexpr auto put_data = [](char* at, auto data) {
        return hex_writing::put_data_bytes(at, data);
    };
};

static_assert(hex_line_writer<line_writer>);

}  // namespace ihex2sim::portable

template <>
struct ihex2sim::line_writer_of<ihex2sim::hex_kernel::portable> {
    using type = ihex2sim::portable::line_writer;
};
