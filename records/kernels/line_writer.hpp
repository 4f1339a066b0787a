// What sim2ihex's conversion asks of a kernel's writer of HEX lines (each kernel's
// line_writer): its constants, made once for a whole reading; the lines of a run of usual
// records straight from the SIM block, as many as it takes; and the line of any one record.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/hex_records.hpp"
#include "records/kernels/choice.hpp"

namespace ihex2sim {

template <class writer>
concept hex_line_writer = requires(std::span<char> room, std::span<char, hex_record_bound> line,
                                   std::span<const std::uint8_t> bytes, std::uint16_t address, line_end end,
                                   const typename writer::constants& k) {
    { writer::make_constants(end) } -> std::same_as<typename writer::constants>;
    // The lines of the usual records at the start of bytes (a SIM block), as long as they
    // come and room keeps hex_record_bound characters free after them; none is fine.
    { writer::write_usual_records(room, bytes, k) } -> std::same_as<written_run>;
    // The data record of bytes (a record's data) at address at the start of line; its size.
    { writer::write(line, address, bytes, end, k) } -> std::same_as<std::size_t>;
};

// The writer of each hex kernel, named by the kernel's own file.
template <hex_kernel kernel>
struct line_writer_of;

template <hex_kernel kernel>
using kernel_line_writer = typename line_writer_of<kernel>::type;

}  // namespace ihex2sim
