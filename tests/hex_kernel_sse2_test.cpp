/*
 * Holds the SSE2 kernel to the shared checks: exact decoding, whole lines with and without the
 * sum, and moves. No test asks for the processor first, as x86-64 always includes SSE2.
 */
#include "records/kernels/sse2.hpp"

#include "tests/hex_kernel_check.hpp"

namespace ihex2sim {
namespace {

TEST(sse2_kernel, decodes_every_length) { check_kernel_decodes_every_length(sse2::decode_hex); }

TEST(sse2_kernel, refuses_every_non_digit) { check_kernel_refuses_every_non_digit(sse2::decode_hex); }

TEST(sse2_kernel, decodes_whole_lines) { check_line_steps<sse2::line_steps, false>(); }

TEST(sse2_kernel, decodes_and_sums_whole_lines) { check_line_steps<sse2::line_steps, true>(); }

TEST(sse2_kernel, moves_chunks_up) { check_kernel_moves_up<sse2::line_steps>(sse2::line_steps::move_up); }

}  // namespace
}  // namespace ihex2sim
