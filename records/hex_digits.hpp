// Hexadecimal digits of Intel HEX text: decoding and validation together, so that the hot path
// tests for a bad digit once per field or record instead of once per character.
//
// decode_hex is the general path's kernel, the baseline of records/kernels/choice.hpp: SSE2
// on x86-64, the portable kernel on every other processor and wherever the build sets
// IHEX2SIM_PORTABLE_KERNEL (so that x86-64 machines test and measure it too). The usual
// path's kernel is chosen per run (records/kernels/choice.hpp).
#pragma once

#include <cstdint>
#include <span>

#include "records/hex_pairs.hpp"
#include "records/kernels/portable.hpp"
#include "records/kernels/sse2.hpp"

namespace ihex2sim {

inline bool decode_hex(const char* text, std::span<std::uint8_t> out) {
#if IHEX2SIM_X86_KERNELS
    return sse2::decode_hex(text, out);
#else
    return portable::decode_hex(text, out);
#endif
}

}  // namespace ihex2sim
