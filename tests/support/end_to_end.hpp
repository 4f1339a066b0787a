// What the end-to-end tests of the built binary share: the overview's HEX text and SIM bytes,
// the names in a directory, and the checks of a silent success and of a one-line failure.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/hex_lines.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {

inline const std::string overview_hex = example_line + "\r\n:00000001FF\r\n";
inline const std::string overview_sim = from_hex_dump(example_record + " 00 00");
inline const std::string previous = "previous SIM file";

// A directory holding p.hex (the overview), as the unprivileged user may use it too.
struct hex_dir {
    temp_dir dir;
    hex_dir() {
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        write_file(dir / "p.hex", overview_hex);
        std::filesystem::permissions(dir / "p.hex", std::filesystem::perms::all);
    }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }
    const std::filesystem::path& path() const { return dir.path(); }
};

using names = std::vector<std::string>;

// The names in dir, sorted, so that a test can see nothing else (no temporary file) was left.
inline names names_in(const std::filesystem::path& dir) {
    names found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        found.push_back(utf8_name(entry.path().filename()));
    std::sort(found.begin(), found.end());
    return found;
}

inline void expect_silent_success(const tool_run& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// A failure: this exit status (1, or 2 for a usage error), nothing on stdout, exactly this one
// line on stderr.
inline void expect_failure(const tool_run& run, int status, const std::string& line) {
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, line + "\n");
}

inline void expect_failure(const tool_run& run, const std::string& line) { expect_failure(run, 1, line); }

}  // namespace ihex2sim::testing
