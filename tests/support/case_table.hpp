// Tables of cases for gtest's TEST_P: a case is named by its first member, and gtest shows
// that name instead of dumping the case's bytes.
//
//   struct line_case : testing::named_case { std::string line; ... };
//   INSTANTIATE_TEST_SUITE_P(records, table, ::testing::Values(line_case{"empty", ""}),
//                            testing::case_name<line_case>);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ihex2sim::testing {

struct named_case {
    const char* name = "";
};

inline std::ostream& operator<<(std::ostream& os, const named_case& c) { return os << c.name; }

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

}  // namespace ihex2sim::testing
