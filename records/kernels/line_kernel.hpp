// What the usual path asks of a hex kernel's whole-line steps (each kernel's line_steps): the
// reach of its steps past a run, the head it decodes first, a run's decoding with the bytes'
// check and sum, the move of a long record's chunks into their records, and the verdict.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace ihex2sim {

template <class steps>
concept line_kernel = requires(const char* text, std::uint8_t* out, const std::uint8_t* from, std::size_t n,
                               typename steps::digits& digits, const typename steps::constants& k,
                               const typename steps::head& head) {
    // Characters read and bytes written past a run's digits and bytes, at most; the head's bytes.
    { steps::over_read } -> std::convertible_to<std::size_t>;
    { steps::over_write } -> std::convertible_to<std::size_t>;
    { steps::head_bytes } -> std::convertible_to<std::size_t>;
    // Made once per run of lines.
    { steps::make_constants() } -> std::same_as<typename steps::constants>;
    // A line's bad digits and sum, so far.
    { steps::start(k) } -> std::same_as<typename steps::digits>;
    // The head_bytes bytes from the digits at text to out, and what they hold.
    { steps::template decode_head<false>(text, out, k) } -> std::same_as<typename steps::head>;
    { steps::template decode_head<true>(text, out, k) } -> std::same_as<typename steps::head>;
    // The first n bytes of the head counted in the line's digits (all when n is head_bytes or more).
    steps::template take_head<true>(digits, head, n, k);
    // n bytes from the digits at text to out, counted.
    steps::template decode_run<true>(text, out, n, digits, k);
    // n bytes moved up to out, at or past from.
    steps::move_up(out, from, n);
    // Whether every digit was one and, with the sum, the bytes summed to 0 modulo 256.
    { steps::template right<true>(digits, k) } -> std::same_as<bool>;
    { steps::template right<false>(digits, k) } -> std::same_as<bool>;
};

}  // namespace ihex2sim
