/*
 * Decodes digit pairs without stopping at a bad one: each lookup's invalid bit gathers in seen,
 * tested once after the loop.
 */
#include "records/hex_pairs.hpp"

namespace ihex2sim {

bool decode_hex_scalar(const char* text, std::span<std::uint8_t> out) {
    std::uint16_t seen = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint16_t byte = hex_pair(text + 2 * i);
        seen |= byte;
        out[i] = static_cast<std::uint8_t>(byte);
    }
    return (seen & hex_invalid) == 0;
}

}  // namespace ihex2sim
