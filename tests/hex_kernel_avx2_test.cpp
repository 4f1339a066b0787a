/*
 * Runs the shared line and move checks on the AVX2 kernel. The checks get a runner compiled here
 * for AVX2 in place of the checker's default one, and each test first asks whether the processor
 * has AVX2, since without it the first such instruction would end the whole test program.
 */
#include "records/kernels/avx2.hpp"

#include "records/kernels/choice.hpp"
#include "tests/hex_kernel_check.hpp"

namespace ihex2sim {
namespace {

// Compiled for AVX2 as a whole, as the usual path's loop is.
template <bool with_sum>
[[gnu::target("avx2,bmi"), gnu::flatten]] bool run_avx2_steps(const char* text, std::uint8_t* out,
                                                              std::size_t n) {
    return run_line_steps<avx2::line_steps, with_sum>(text, out, n);
}

template <bool with_sum>
void check_avx2_line_steps() {
    check_line_steps<avx2::line_steps, with_sum>(run_avx2_steps<with_sum>);
}

TEST(avx2_kernel, decodes_whole_lines) {
    if (!kernel_runs_here(hex_kernel::avx2)) GTEST_SKIP() << "this processor has no AVX2";
    check_avx2_line_steps<false>();
}

TEST(avx2_kernel, decodes_and_sums_whole_lines) {
    if (!kernel_runs_here(hex_kernel::avx2)) GTEST_SKIP() << "this processor has no AVX2";
    check_avx2_line_steps<true>();
}

// A plain function built for the same target as the kernel, so that move_up can be inlined and
// still passed as a pointer.
[[gnu::target("avx2,bmi")]] void move_up_avx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    avx2::line_steps::move_up(dst, src, n);
}

TEST(avx2_kernel, moves_chunks_up) {
    if (!kernel_runs_here(hex_kernel::avx2)) GTEST_SKIP() << "this processor has no AVX2";
    check_kernel_moves_up<avx2::line_steps>(move_up_avx2);
}

}  // namespace
}  // namespace ihex2sim
