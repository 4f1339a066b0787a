// Google Benchmark of the line conversion and of the whole in-memory text conversion.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "records/hex_line.hpp"
#include "records/hex_text.hpp"

namespace {

using namespace ihex2sim;

// A data line of `count` random bytes, as objcopy writes them (upper case, checksum).
std::string data_line(std::mt19937& random, unsigned count, unsigned address) {
    char field[16];
    std::snprintf(field, sizeof field, ":%02X%04X00", count, address & 0xFFFF);
    std::string line = field;
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(random() & 0xFF));
        line += field;
    }
    return line + "5A";
}

void convert_one_line(benchmark::State& state) {
    std::mt19937 random(1);
    const std::string line = data_line(random, static_cast<unsigned>(state.range(0)), 0x1230);
    std::array<std::uint8_t, max_line_output> out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(convert_line(line, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (line.size() + 2)));
}
BENCHMARK(convert_one_line)->Arg(16)->Arg(32)->Arg(72)->Arg(255);

// About 8 MB of text: `count`-byte records with `line_end`, converted in 256 KiB blocks into
// a 256 KiB output buffer, as the conversion run does.
std::string hex_text(unsigned count, const std::string& line_end) {
    std::mt19937 random(2);
    std::string text;
    for (unsigned address = 0; text.size() < 8'000'000; address += count)
        text += data_line(random, count, address) + line_end;
    return text + ":00000001FF" + line_end;
}

void convert_whole_text(benchmark::State& state, unsigned count, const std::string& line_end) {
    const std::string text = hex_text(count, line_end);
    std::vector<std::uint8_t> out(256 * 1024);
    constexpr std::size_t block = 256 * 1024;
    for (auto _ : state) {
        text_state reading;
        for (std::size_t at = 0; at < text.size(); at += block) {
            std::string_view rest = std::string_view(text).substr(at, block);
            while (!rest.empty()) {
                const text_result r = convert_text(reading, rest, out);
                rest.remove_prefix(r.consumed);
                benchmark::DoNotOptimize(out.data());
            }
        }
        benchmark::DoNotOptimize(finish_text(reading, line_output(out.data(), max_line_output)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(convert_whole_text, records_16_crlf, 16, "\r\n");
BENCHMARK_CAPTURE(convert_whole_text, records_16_lf, 16, "\n");
BENCHMARK_CAPTURE(convert_whole_text, records_32_lf, 32, "\n");
BENCHMARK_CAPTURE(convert_whole_text, records_255_lf, 255, "\n");
// A trailing space on every line sends every line down the general path.
BENCHMARK_CAPTURE(convert_whole_text, records_16_general_path, 16, " \r\n");

}  // namespace

BENCHMARK_MAIN();
