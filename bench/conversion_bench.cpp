// Google Benchmark of the line conversion and of the whole in-memory conversion, in both modes
// and with each hex kernel.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "records/block_conversion.hpp"
#include "records/hex_line.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/in_memory.hpp"

namespace {

using namespace ihex2sim;

// A data line of `count` random bytes, as objcopy writes them (upper case, checksum right).
std::string data_line(std::mt19937& random, unsigned count, unsigned address) {
    std::string data(count, '\0');
    for (char& byte : data) byte = static_cast<char>(random());
    return testing::hex_record(0x00, static_cast<std::uint16_t>(address), data);
}

void convert_one_line(benchmark::State& state, line_rules rules) {
    std::mt19937 random(1);
    const std::string line = data_line(random, static_cast<unsigned>(state.range(0)), 0x1230);
    std::array<std::uint8_t, max_line_output> out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert_line(line, out, rules));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size() + 2));
}
BENCHMARK_CAPTURE(convert_one_line, default, line_rules{})->Arg(16)->Arg(32)->Arg(72)->Arg(255);
BENCHMARK_CAPTURE(convert_one_line, strict, line_rules{.strict = true})->Arg(16)->Arg(255);

// `count`-byte records with `line_end`, converted through the block loop in 256 KiB blocks into
// a 256 KiB output buffer, as the conversion run does: about 8 MB of text, round the 64 KiB SIM
// space again and again; for the strict rules, which refuse a byte written twice, the 64 KiB once.
std::string hex_text(unsigned count, const std::string& line_end, bool strict) {
    std::mt19937 random(2);
    std::string text;
    for (unsigned address = 0; text.size() < 8'000'000; address = (address + count) % (0x10000 - 0xFF)) {
        text += data_line(random, count, address) + line_end;
        if (strict && address + count >= 0x10000 - 0xFF) break;  // the next would go round again
    }
    return text + ":00000001FF" + line_end;
}

void convert_whole_text(benchmark::State& state, unsigned count, const std::string& line_end,
                        conversion_options options) {
    if (!kernel_runs_here(options.kernel)) {
        state.SkipWithError("this processor or build lacks the hex kernel");
        return;
    }
    const std::string text = hex_text(count, line_end, options.strict);
    std::vector<char> input(256 * 1024);
    std::vector<std::uint8_t> output(256 * 1024);
    for (auto _ : state) {
        const auto write_block = [](std::span<const std::uint8_t> bytes) {
            benchmark::DoNotOptimize(bytes.data());
            return true;
        };
        const conversion_result result =
            convert_blocks(input, output, options, testing::text_source{text}, write_block);
        if (result.stop != conversion_stop::finished) state.SkipWithError("the text did not convert");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf, 16, "\r\n", conversion_options{});
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf_strict, 16, "\r\n", conversion_options{.strict = true});
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf_verbose, 16, "\r\n", conversion_options{.count = true});
BENCHMARK_CAPTURE(convert_whole_text, records_16_lf, 16, "\n", conversion_options{});
BENCHMARK_CAPTURE(convert_whole_text, records_32_lf, 32, "\n", conversion_options{});
BENCHMARK_CAPTURE(convert_whole_text, records_32_lf_strict, 32, "\n", conversion_options{.strict = true});
BENCHMARK_CAPTURE(convert_whole_text, records_255_lf, 255, "\n", conversion_options{});
BENCHMARK_CAPTURE(convert_whole_text, records_255_lf_strict, 255, "\n", conversion_options{.strict = true});
// The usual path with each kernel forced (the ones above run the build's baseline).
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf_avx2, 16, "\r\n",
                  conversion_options{.kernel = hex_kernel::avx2});
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf_strict_avx2, 16, "\r\n",
                  conversion_options{.strict = true, .kernel = hex_kernel::avx2});
BENCHMARK_CAPTURE(convert_whole_text, records_255_lf_avx2, 255, "\n",
                  conversion_options{.kernel = hex_kernel::avx2});
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf_portable, 16, "\r\n",
                  conversion_options{.kernel = hex_kernel::portable});
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf_strict_portable, 16, "\r\n",
                  conversion_options{.strict = true, .kernel = hex_kernel::portable});
// A trailing space on every line sends every line down the general path.
BENCHMARK_CAPTURE(convert_whole_text, records_16_general_path, 16, " \r\n", conversion_options{});

}  // namespace

BENCHMARK_MAIN();
