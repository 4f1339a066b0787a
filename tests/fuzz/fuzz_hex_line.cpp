// One line into the line conversion: no crash, and the result the plain reference gives.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/hex_line.hpp"
#include "tests/fuzz/fuzz_check.hpp"
#include "tests/support/sim_reader.hpp"

using namespace ihex2sim;
using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::array<std::uint8_t, max_line_output> out{};
    const line_result result = convert_line(line, out);

    if (result.fault == line_fault::bad_digit) {
        check(result.column >= 2 && result.column <= line.size(), "fault column outside the line");
        check(line[result.column - 1] == result.found, "fault names another character");
    }
    check((result.fault == line_fault::none) == describe(result).empty(), "fault and its words disagree");
    check(result.sim_size <= out.size(), "records larger than the output");

    // The strict rules only refuse: a line they take gives the default mode's records.
    std::array<std::uint8_t, max_line_output> strict_out{};
    const line_result strict = convert_line(line, strict_out, {.strict = true});
    check((strict.fault == line_fault::none) == describe(strict).empty(),
          "strict fault and its words disagree");
    check(strict.fault != line_fault::none ||
              (result.fault == line_fault::none && strict.sim_size == result.sim_size &&
               std::equal(out.begin(), out.begin() + result.sim_size, strict_out.begin())),
          "strict gives other records");

    // The reference reads text: compare only lines that are one line of text to it.
    if (line.find_first_of(std::string_view("\n\r\x1a", 3)) != std::string_view::npos) return 0;
    const auto expected = testing::reference_records(line);
    check(expected.has_value() == (result.fault == line_fault::none),
          "accepted differently from the reference");
    if (!expected) return 0;
    std::string sim(reinterpret_cast<const char*>(out.data()), result.sim_size);
    sim += std::string(2, '\0');
    const testing::sim_read read = testing::read_sim(sim);
    check(read.error.empty(), "malformed SIM record");
    check(read.records == *expected, "records differ from the reference");
    return 0;
}
