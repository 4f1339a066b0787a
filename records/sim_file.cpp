/*
 * Builds a SIM record around data that already stands in the buffer: five header bytes go before
 * it and three trailer bytes after it, so the data is never moved. Ten data bytes give count byte
 * 13 and size 18.
 */
#include "records/sim_file.hpp"

#include <cassert>

namespace ihex2sim {

std::size_t frame_sim_record(std::span<std::uint8_t> record, std::uint16_t address,
                             std::size_t data_bytes) {
    assert(data_bytes <= sim_max_data && record.size() >= sim_record_size(data_bytes));
    record[0] = sim_lead;
    record[1] = static_cast<std::uint8_t>(data_bytes + 3);  // tag, address and data
    record[2] = sim_tag;
    record[3] = static_cast<std::uint8_t>(address >> 8);
    record[4] = static_cast<std::uint8_t>(address);
    std::uint8_t* trailer = record.data() + sim_header_size + data_bytes;
    trailer[0] = sim_trailer_byte;
    trailer[1] = sim_trailer_byte;
    trailer[2] = sim_trailer_byte;
    return sim_record_size(data_bytes);
}

}  // namespace ihex2sim
