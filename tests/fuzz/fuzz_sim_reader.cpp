// The SIM reader on any bytes: no crash; the same result for any block size, converting and
// (for some sizes) listing, and with each vector kernel's writer the processor runs; accepted exactly where
// the test reader accepts (bar the records longer than its 80 bytes); and every accepted file round-trips:
// its HEX text reads, the plain way, as the same records, and converts back to the same bytes, or, with
// records over 72 bytes, the same image.
#include <cstdint>
#include <string_view>

#include "records/kernels/choice.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/support/in_memory.hpp"
#include "tests/support/sim_in_memory.hpp"
#include "tests/support/sim_reader.hpp"

using namespace ihex2sim;
using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sim(reinterpret_cast<const char*>(data), size);
    const testing::memory_reading whole = testing::sim_to_hex_in_memory(sim, size == 0 ? 1 : size, 64 * 1024);
    const std::size_t block = 1 + (size == 0 ? 0 : data[size - 1] % 13);
    const testing::memory_reading pieces = testing::sim_to_hex_in_memory(sim, block);
    check(whole.ok == pieces.ok && whole.fault == pieces.fault && (!whole.ok || whole.text == pieces.text),
          "the block size changes the result");
    // The listing's address map costs a pass over 64 Ki addresses, far more than a small
    // input's reading: one input size in 16 is listed.
    if (size % 16 == 0) {
        const testing::memory_reading listed = testing::list_in_memory(sim, block);
        check(listed.ok == whole.ok && listed.fault == whole.fault, "the listing reads otherwise");
    }
    check(whole.ok || !whole.fault.empty(), "a fault without words");
    // Room for runs of usual records, which the smallest output leaves none for; what was written
    // before a fault depends on the room, so each writer is compared with the portable one's.
    const testing::memory_reading roomy = testing::sim_to_hex_in_memory(sim, block, 4096);
    for (const hex_kernel kernel : {hex_kernel::sse2, hex_kernel::avx2}) {
        if (!kernel_runs_here(kernel)) continue;
        const testing::memory_reading vector =
            testing::sim_to_hex_in_memory(sim, block, 4096, line_end::lf, kernel);
        check(vector.ok == roomy.ok && vector.fault == roomy.fault && vector.text == roomy.text,
              "a vector kernel's writer writes otherwise");
    }

    const testing::sim_read expected = testing::read_sim(sim);
    if (expected.error.empty()) check(whole.ok, "refused a file the test reader takes");
    if (!whole.ok) return 0;
    check(expected.error.empty() || expected.error.rfind("record of ", 0) == 0,
          "took a file the test reader refuses");

    const auto read_back = testing::reference_records(whole.text);
    check(read_back.has_value(), "HEX text the plain reader refuses");
    if (expected.error.empty()) check(*read_back == expected.records, "HEX text of other records");
    const testing::memory_conversion back = testing::convert_in_memory(whole.text, block);
    check(back.ok, "HEX text the converter refuses");
    if (expected.error.empty()) {
        check(back.sim == sim, "converted back to other bytes");
        return 0;
    }
    const testing::sim_read split = testing::read_sim(back.sim);
    check(split.error.empty(), "converted back to a malformed SIM file");
    const testing::memory_image want = testing::replay(*read_back);
    const testing::memory_image got = testing::replay(split.records);
    check(got.bytes == want.bytes && got.written == want.written, "converted back to another image");
    return 0;
}
