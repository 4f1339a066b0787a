// An input of another kind named before anything is written: ihex2sim given an S-record, ELF,
// SIM, UTF-16 or binary file, sim2ihex given Intel HEX, ELF or other text. The start of the
// input is read first, into the run's input block, and the conversion takes it from there.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "app/diagnostics.hpp"
#include "app/system/input_file.hpp"
#include "records/input_kind.hpp"

namespace ihex2sim {

struct input_start {
    run_result status;     // a failed read
    std::size_t size = 0;  // bytes at the start of the block
};

// Reads into block until the start decides the input's kind (input_start_complete) or the
// input ends.
input_start read_input_start(const input_file& input, std::span<char> block);

// The refusal of an input that is no HEX file (ihex2sim) or no SIM file (sim2ihex, and the SIM
// file of ihex2sim --verify), else ok. The hints: what to do with a SIM file given as the HEX
// file, and with a HEX file given as the SIM file.
run_result refuse_foreign_hex_input(const input_file& input, std::string_view start,
                                    std::string_view sim_hint = "to read it back use sim2ihex");
run_result refuse_foreign_sim_input(const input_file& input, std::string_view start,
                                    std::string_view hex_hint = "to convert it use ihex2sim");

// A source for the block loops that gives the block read by read_input_start first, then reads
// on. Block is the loops' input block, where that start stands.
struct started_source {
    const input_file& input;
    run_result& stopped_by;
    std::size_t held;  // bytes of the start not yet given
    bool started = false;

    // held 0 (an input read again from its start, or empty): the first call reads too.
    template <class Byte>
    std::optional<std::size_t> operator()(std::span<Byte> into) {
        if (!started) {
            started = true;
            if (held != 0) return held;
        }
        const read_result got = read_input(input, {reinterpret_cast<char*>(into.data()), into.size()});
        if (got.error == 0) return got.size;
        stopped_by = system_failure(input.name, "cannot read", got.error);
        return std::nullopt;
    }
};

}  // namespace ihex2sim
