#include "records/kernels/avx2.hpp"

#include <random>
#include <string>

#include "records/kernels/choice.hpp"
#include "tests/hex_kernel_check.hpp"
#include "tests/support/sim_in_memory.hpp"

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

[[gnu::target("avx2,bmi")]] void move_up_avx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    avx2::line_steps::move_up(dst, src, n);
}

TEST(avx2_kernel, moves_chunks_up) {
    if (!kernel_runs_here(hex_kernel::avx2)) GTEST_SKIP() << "this processor has no AVX2";
    check_kernel_moves_up<avx2::line_steps>(move_up_avx2);
}

// A SIM file of the usual 16-byte records at random addresses, with records of other lengths
// (15, 17, 0 and 252 bytes) among them and a usual record whose trailer is not FF FF FF where
// `fault` is set, then the end marker.
std::string usual_sim_file(std::mt19937& random, bool fault) {
    std::string sim;
    for (int i = 0; i < 400; ++i) {
        const std::size_t lengths[] = {16, 16, 16, 16, 15, 17, 0, 252};
        const std::size_t n = lengths[random() % 8];
        const auto address = static_cast<std::uint16_t>(random());
        sim += {'\0', static_cast<char>(n + 3), 'B', static_cast<char>(address >> 8),
                static_cast<char>(address)};
        for (std::size_t j = 0; j < n; ++j) sim += static_cast<char>(random());
        sim += fault && i == 300 ? "\xFF\xFE\xFF" : "\xFF\xFF\xFF";
    }
    return sim + std::string(2, '\0');
}

// sim2ihex's AVX2 writer writes what the general one writes, the faults included, whatever the
// blocks (a usual record cut by a block's end or whole in it) and the room of the output (a
// flush inside a run of usual records, or none).
TEST(avx2_kernel, writes_the_hex_lines_of_the_general_writer) {
    if (!kernel_runs_here(hex_kernel::avx2)) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 random(11);
    for (const bool fault : {false, true}) {
        const std::string sim = usual_sim_file(random, fault);
        for (const std::size_t block : {std::size_t{1}, std::size_t{23}, std::size_t{24}, std::size_t{25},
                                        std::size_t{4096}, sim.size()}) {
            for (const std::size_t room : {hex_record_bound, hex_record_bound + 100, std::size_t{8192}}) {
                for (const line_end end : {line_end::lf, line_end::crlf}) {
                    const testing::memory_reading general =
                        testing::sim_to_hex_in_memory(sim, block, room, end);
                    const testing::memory_reading avx2 =
                        testing::sim_to_hex_in_memory_avx2(sim, block, room, end);
                    ASSERT_EQ(avx2.text, general.text) << block << " " << room;
                    ASSERT_EQ(avx2.ok, general.ok);
                    ASSERT_EQ(avx2.fault, general.fault);
                    ASSERT_EQ(avx2.records, general.records);
                    ASSERT_EQ(avx2.data_bytes, general.data_bytes);
                    ASSERT_EQ(general.ok, !fault);
                }
            }
        }
    }
}

}  // namespace
}  // namespace ihex2sim
