// Names in messages: one line, nothing a terminal would obey, UTF-8 names as they are.
#include "app/diagnostics.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/platform.hpp"

namespace ihex2sim {
namespace {

struct shown_case {
    std::string name;
    std::string shown;
};

TEST(diagnostics, shown_name_escapes_controls_and_keeps_utf8) {
    const shown_case cases[] = {
        {"fw.hex", "fw.hex"},
        {"two\nlines", "two\\nlines"},
        {"tab\there", "tab\\there"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"C:\\out\\fw.sim", "C:\\out\\fw.sim"},
        {"\xc3\xa9t\xc3\xa9.hex", "\xc3\xa9t\xc3\xa9.hex"},  // été
        {"\xe5\x90\x8d\xe5\x89\x8d.hex", "\xe5\x90\x8d\xe5\x89\x8d.hex"},
        {"\xf0\x9f\x94\xa5", "\xf0\x9f\x94\xa5"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J"},               // U+009B, a C1 control
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is no control
        {"lone\x9b"
         "2J",
         "lone\\x9b2J"},
        {"cut\xc3", "cut\\xc3"},
        {"over\xc0\xaf", "over\\xc0\\xaf"},
        {"lf\xe0\x80\x8a", "lf\\xe0\\x80\\x8a"},               // overlong U+000A
        {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80"},             // a surrogate
        {"big\xf4\x90\x80\x80", "big\\xf4\\x90\\x80\\x80"},    // past U+10FFFF
        {"long\xf0\x80\x80\xaf", "long\\xf0\\x80\\x80\\xaf"},  // overlong '/'
        {"\xe0\xa0\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf",
         "\xe0\xa0\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf"},  // the edges
        // Separators and bidirectional controls, and their neighbours, which are none.
        {"a\xe2\x80\xa8z", "a\\xe2\\x80\\xa8z"},                           // U+2028 line separator
        {"a\xe2\x80\xa9z", "a\\xe2\\x80\\xa9z"},                           // U+2029 paragraph separator
        {"fw\xe2\x80\xaexeh.sim", "fw\\xe2\\x80\\xaexeh.sim"},             // U+202E right-to-left override
        {"\xe2\x80\xaa\xe2\x80\xac", "\\xe2\\x80\\xaa\\xe2\\x80\\xac"},    // U+202A, U+202C
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},  // U+2066, U+2069
        {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},  // U+2027, U+202F, U+2065, U+206A
    };
    for (const shown_case& c : cases) EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
}

TEST(diagnostics, system_failure_names_file_action_and_reason) {
#if defined(_WIN32)
    const int disk_full = 112;  // ERROR_DISK_FULL
#else
    const int disk_full = ENOSPC;
    EXPECT_EQ(error_text(disk_full), "no space left on device");
#endif
    const std::string reason = error_text(disk_full);
    ASSERT_FALSE(reason.empty());
    EXPECT_TRUE(reason[0] < 'A' || reason[0] > 'Z') << reason;
    const run_result result = system_failure("out\n.sim", "cannot write", disk_full);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "out\\n.sim: cannot write: " + reason);
    EXPECT_EQ(diagnostic_line(result.message), "ihex2sim: out\\n.sim: cannot write: " + reason + "\n");
}

}  // namespace
}  // namespace ihex2sim
