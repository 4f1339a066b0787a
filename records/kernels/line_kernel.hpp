// What the usual path asks of a hex kernel's whole-line steps (each kernel's line_steps): the
// reach of its steps past a run, the head it decodes first, the lengths it compiles as
// constants and the counts of steps it writes out, a run's decoding with the bytes' check and
// sum, the SIM header from the head, the move of a long record's chunks into their records, and
// the verdict. Each kernel's file names its line_steps for its hex_kernel (line_steps_of).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "records/kernels/choice.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim {

// A run of as many steps as its bytes need, in a loop: the steps of decode_run when their count
// is not a constant.
inline constexpr std::size_t run_of_any_steps = SIZE_MAX;

// The SIM header at out, lead, len + 3, tag and address, from the record's first bytes decoded
// at out + 1 (count, address, type), of a record of len data bytes, at most sim_max_data.
[[gnu::always_inline]] inline void put_sim_header_from_head(std::uint8_t* out, std::size_t len) {
    out[0] = sim_lead;
    out[1] = static_cast<std::uint8_t>(len + 3);
    out[4] = out[3];
    out[3] = out[2];
    out[2] = sim_tag;
}

// The whole-line steps of each hex kernel, named by the kernel's own file.
template <hex_kernel kernel>
struct line_steps_of;

template <hex_kernel kernel>
using kernel_line_steps = typename line_steps_of<kernel>::type;

template <class steps>
concept line_kernel = requires(const char* text, std::uint8_t* out, const std::uint8_t* from, std::size_t n,
                               typename steps::digits& digits, const typename steps::constants& k,
                               const typename steps::head& head) {
    // Characters read and bytes written past a run's digits and bytes, at most; the head's bytes.
    { steps::over_read } -> std::convertible_to<std::size_t>;
    { steps::over_write } -> std::convertible_to<std::size_t>;
    { steps::head_bytes } -> std::convertible_to<std::size_t>;
    // The bytes of a step past the head, and how many counts of steps (none, one, ...) the usual
    // path compiles as constants; longer runs are decoded in a loop.
    { steps::step_bytes } -> std::convertible_to<std::size_t>;
    { steps::written_out_steps } -> std::convertible_to<std::size_t>;
    // The record lengths the usual path compiles as constants, tested before the others.
    { steps::constant_lengths.size() } -> std::convertible_to<std::size_t>;
    // Made once per run of lines.
    { steps::make_constants() } -> std::same_as<typename steps::constants>;
    // A line's bad digits and sum, so far.
    { steps::start(k) } -> std::same_as<typename steps::digits>;
    // The head_bytes bytes from the digits at text to out, and what they hold.
    { steps::template decode_head<false>(text, out, k) } -> std::same_as<typename steps::head>;
    { steps::template decode_head<true>(text, out, k) } -> std::same_as<typename steps::head>;
    // The head counted in the line's digits: all of it (n is more than head_bytes), or its first n bytes.
    steps::template take_head<true, true>(digits, head, n, k);
    steps::template take_head<true, false>(digits, head, n, k);
    // n bytes from the digits at text to out, counted: in 1 step (n at most step_bytes), or in as many as
    // they need. The head's digits and bytes stand before text and out: a last step may back into them.
    steps::template decode_run<true, 1>(text, out, n, digits, k);
    steps::template decode_run<true, run_of_any_steps>(text, out, n, digits, k);
    // The SIM header at out from the head decoded at out + 1, of a record of n data bytes (at most
    // sim_max_data).
    steps::put_sim_header(out, head, n, k);
    // n bytes moved up to out, at or past from.
    steps::move_up(out, from, n);
    // Whether every digit was one and, with the sum, the bytes summed to 0 modulo 256.
    { steps::template right<true>(digits, k) } -> std::same_as<bool>;
    { steps::template right<false>(digits, k) } -> std::same_as<bool>;
};

}  // namespace ihex2sim
