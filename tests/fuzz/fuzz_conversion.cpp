// A whole in-memory conversion: no crash, the same result for any block size and from every
// hex kernel, a SIM file the test reader accepts, and exactly the records the plain reference
// reads from the text; and the same with a fuzzed base.
#include <array>
#include <cstdint>
#include <string_view>

#include "records/hex_text.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/support/in_memory.hpp"
#include "tests/support/sim_reader.hpp"

using namespace ihex2sim;
using fuzzing::check;

namespace {

// A base for the input: one firmware uses, or one the input's last bytes make, near the
// extended addresses that hexadecimal digits spell.
std::uint32_t fuzzed_base(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::uint32_t, 4> usual = {0, 0x10000, 0x08000000, highest_window};
    if (size < 2) return 0;
    const std::uint32_t pick = data[size - 2];
    switch (pick % 4) {
        case 0: return usual[pick / 4 % usual.size()];
        case 1: return pick << 12;  // segment bases, and windows across two linear bases
        case 2: return pick << 16;
        default: return highest_window - (pick << 8);
    }
}

// With a base: the same result for any block size, the reference's records, the strict rules
// only refusing, and counts that agree with the SIM file.
void check_based(std::string_view text, std::size_t block, std::uint32_t base) {
    const conversion_options based{.count = true, .based = true, .base = base};
    const testing::memory_conversion whole =
        testing::convert_in_memory(text, text.size() + 1, 64 * 1024, based);
    const testing::memory_conversion pieces = testing::convert_in_memory(text, block, min_text_output, based);
    check(whole.ok == pieces.ok && whole.line == pieces.line && (!whole.ok || whole.sim == pieces.sim),
          "the block size changes the result with a base");
    const testing::memory_conversion strict = testing::convert_in_memory(
        text, block, min_text_output, {.strict = true, .based = true, .base = base});
    check(!strict.ok || (whole.ok && strict.sim == whole.sim), "strict gives other bytes with a base");
    check(strict.ok || !describe(strict.fault).empty(), "a strict fault without words with a base");
    const auto expected = testing::reference_records(text, base);
    check(expected.has_value() == whole.ok, "accepted differently from the reference with a base");
    if (!whole.ok) {
        check(!describe(whole.fault).empty(), "a fault without words with a base");
        return;
    }
    const testing::sim_read read = testing::read_sim(whole.sim);
    check(read.error.empty(), "malformed SIM file with a base");
    check(read.records == *expected, "records differ from the reference with a base");
    check(whole.counts.sim_records == read.records.size(), "counts differ from the SIM file with a base");
}

// With a window (--window): the same result for any block size, faults only where the base
// has one that is not of a byte outside, and where the base takes the file, its very bytes.
void check_window(std::string_view text, std::size_t block, std::uint32_t base) {
    const conversion_options window{.count = true, .based = true, .base = base, .clip = true};
    const testing::memory_conversion whole =
        testing::convert_in_memory(text, text.size() + 1, 64 * 1024, window);
    const testing::memory_conversion pieces =
        testing::convert_in_memory(text, block, min_text_output, window);
    check(whole.ok == pieces.ok && whole.line == pieces.line && (!whole.ok || whole.sim == pieces.sim),
          "the block size changes the result with a window");
    const testing::memory_conversion based =
        testing::convert_in_memory(text, text.size() + 1, 64 * 1024, {.based = true, .base = base});
    check(!based.ok || (whole.ok && whole.sim == based.sim), "a window changes what the base takes");
    check(whole.ok || (!based.ok && based.line <= whole.line), "a window refuses what the base does not");
    if (!whole.ok) return;
    const testing::sim_read read = testing::read_sim(whole.sim);
    check(read.error.empty(), "malformed SIM file with a window");
    check(whole.counts.sim_records == read.records.size(), "counts differ from the SIM file with a window");
}

// Records of max_record bytes: refused where the default refuses, else the default's image in
// records no longer.
void check_record_size(std::string_view text, std::size_t block, std::uint8_t max_record,
                       const testing::memory_conversion& usual) {
    const testing::memory_conversion sized =
        testing::convert_in_memory(text, block, min_text_output, {.max_record = max_record});
    check(sized.ok == usual.ok && sized.line == usual.line, "the record size changes what is refused");
    if (!usual.ok) return;
    const testing::sim_read read = testing::read_sim(sized.sim, std::size_t{max_record} + 8);
    check(read.error.empty(), "malformed SIM file with a record size");
    const testing::memory_image got = testing::replay(read.records);
    const testing::memory_image want = testing::replay(testing::read_sim(usual.sim).records);
    check(got.written == want.written && got.bytes == want.bytes, "the record size changes the image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const testing::memory_conversion whole = testing::convert_in_memory(text, size == 0 ? 1 : size);
    // Small blocks and the smallest output buffer: lines cut anywhere, a flush before each line.
    const std::size_t block = 1 + (size == 0 ? 0 : data[size - 1] % 13);
    const testing::memory_conversion pieces = testing::convert_in_memory(text, block, min_text_output);
    check(whole.ok == pieces.ok && whole.line == pieces.line && (!whole.ok || whole.sim == pieces.sim),
          "the block size changes the result");

    // The strict rules only refuse: what they take converts to the default mode's bytes, for
    // any block size, and the counts agree with the bytes.
    const testing::memory_conversion strict =
        testing::convert_in_memory(text, block, min_text_output, {.strict = true, .count = true});
    const testing::memory_conversion strict_whole =
        testing::convert_in_memory(text, size == 0 ? 1 : size, 64 * 1024, {.strict = true});
    check(strict.ok == strict_whole.ok && strict.line == strict_whole.line,
          "the block size changes the strict result");
    check(!strict.ok || (whole.ok && strict.sim == whole.sim && strict_whole.sim == whole.sim),
          "strict gives other bytes");
    check(strict.ok || !describe(strict.fault).empty(), "a strict fault without words");

    // Every hex kernel this processor runs: the very same result, in both modes.
    for (const hex_kernel kernel : {hex_kernel::portable, hex_kernel::sse2, hex_kernel::avx2}) {
        if (!kernel_runs_here(kernel)) continue;
        const testing::memory_conversion forced =
            testing::convert_in_memory(text, size == 0 ? 1 : size, 64 * 1024, {.kernel = kernel});
        check(forced.ok == whole.ok && forced.line == whole.line && (!whole.ok || forced.sim == whole.sim),
              "a hex kernel changes the result");
        const testing::memory_conversion forced_strict =
            testing::convert_in_memory(text, block, 64 * 1024, {.strict = true, .kernel = kernel});
        check(forced_strict.ok == strict.ok && forced_strict.line == strict.line &&
                  (!strict.ok || forced_strict.sim == strict.sim),
              "a hex kernel changes the strict result");
    }

    check_based(text, block, fuzzed_base(data, size));
    check_window(text, block, fuzzed_base(data, size));
    check_record_size(text, block,
                      static_cast<std::uint8_t>(1 + (size == 0 ? 0 : data[0] % sim_longest_data)), whole);

    const auto expected = testing::reference_records(text);
    check(expected.has_value() == whole.ok, "accepted differently from the reference");
    if (!whole.ok) {
        check(!describe(whole.fault).empty(), "a fault without words");
        return 0;
    }
    const testing::sim_read read = testing::read_sim(whole.sim);
    check(read.error.empty(), "malformed SIM file");
    check(read.records == *expected, "records differ from the reference");
    if (strict.ok) {
        std::uint64_t bytes = 0;
        for (const testing::sim_record& record : read.records) bytes += record.data.size();
        check(strict.counts.sim_records == read.records.size() && strict.counts.data_bytes == bytes,
              "counts differ from the SIM file");
    }
    return 0;
}
