// What a fuzz target does when a property fails: say which, and abort so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace ihex2sim::fuzzing {

inline void check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
}

}  // namespace ihex2sim::fuzzing
