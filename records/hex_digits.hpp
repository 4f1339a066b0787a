// Hexadecimal digits of Intel HEX text: decoding and validation together, so that the hot path
// tests for a bad digit once per field or record instead of once per character.
//
// decode_hex is the data digits' kernel, chosen here and nowhere else: SSE2 on x86-64, the
// portable kernel on every other processor, and everywhere when the build sets
// IHEX2SIM_PORTABLE_DECODER (so that x86-64 machines test and measure it too).
#pragma once

#include <cstdint>
#include <span>

#include "records/hex_kernel_portable.hpp"
#include "records/hex_kernel_sse2.hpp"
#include "records/hex_pairs.hpp"

namespace ihex2sim {

#if defined(__SSE2__) && !defined(IHEX2SIM_PORTABLE_DECODER)
inline bool decode_hex(const char* text, std::span<std::uint8_t> out) { return sse2::decode_hex(text, out); }
#else
inline bool decode_hex(const char* text, std::span<std::uint8_t> out) {
    return portable::decode_hex(text, out);
}
#endif

}  // namespace ihex2sim
