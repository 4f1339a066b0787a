#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/output_naming.hpp"

namespace ihex2sim {
namespace {

struct naming_case {
    const char* hex;
    const char* sim;
};

void PrintTo(const naming_case& c, std::ostream* os) { *os << c.hex; }

class derive_sim_name_table : public ::testing::TestWithParam<naming_case> {};

TEST_P(derive_sim_name_table, derives) { EXPECT_EQ(derive_sim_name(GetParam().hex), GetParam().sim); }

INSTANTIATE_TEST_SUITE_P(
    names, derive_sim_name_table,
    ::testing::Values(naming_case{"PROG.HEX", "PROG.sim"}, naming_case{"PROG.H", "PROG.sim"},
                      naming_case{"PROG.", "PROG.sim"}, naming_case{"prog.ihx", "prog.sim"},
                      naming_case{"prog.tar.hex", "prog.sim"}, naming_case{"..\\PROG.HEX", "..\\PROG.sim"},
                      naming_case{"A.B\\X.HEX", "A.B\\X.sim"}, naming_case{"../p.hex", "../p.sim"},
                      naming_case{"build.d/out/fw.hex", "build.d/out/fw.sim"},
                      naming_case{"prog", "prog.sim"}, naming_case{"dir.x/prog", "dir.x/prog.sim"},
                      naming_case{"x.sim", "x.sim"},
                      naming_case{"a very long firmware name.hex", "a very long firmware name.sim"}));

struct command_case {
    std::vector<const char*> args;
    action what;
    const char* fname;
    const char* fnameout;
    const char* problem;
};

void PrintTo(const command_case& c, std::ostream* os) {
    for (const char* arg : c.args) *os << arg << ' ';
}

class parse_command_line_table : public ::testing::TestWithParam<command_case> {};

TEST_P(parse_command_line_table, parses) {
    const command_case& c = GetParam();
    const command cmd = parse_command_line(c.args);
    EXPECT_EQ(cmd.what, c.what);
    EXPECT_EQ(cmd.fname, c.fname);
    EXPECT_EQ(cmd.fnameout, c.fnameout);
    EXPECT_EQ(cmd.problem, c.problem);
}

constexpr const char* usage = "usage: ihex2sim [--help] [--version] [--] HEXFILE [SIMFILE]";

INSTANTIATE_TEST_SUITE_P(
    arguments, parse_command_line_table,
    ::testing::Values(command_case{{"p.hex", "q.bin"}, action::convert, "p.hex", "q.bin", ""},
                      command_case{{"p.hex"}, action::convert, "p.hex", "p.sim", ""},
                      command_case{
                          {"p.hex", "q.bin", "extra", "--help"}, action::convert, "p.hex", "q.bin", ""},
                      command_case{{"p.hex", "--help"}, action::convert, "p.hex", "--help", ""},
                      command_case{{"my file.hex"}, action::convert, "my file.hex", "my file.sim", ""},
                      command_case{{"-"}, action::convert, "-", "-", ""},
                      command_case{{"-", "out.sim"}, action::convert, "-", "out.sim", ""},
                      command_case{{"p.hex", "-"}, action::convert, "p.hex", "-", ""},
                      command_case{{"--", "-odd.hex"}, action::convert, "-odd.hex", "-odd.sim", ""},
                      command_case{{"-h"}, action::help, "", "", ""},
                      command_case{{"--help", "p.hex"}, action::help, "", "", ""},
                      command_case{{"--version"}, action::version, "", "", ""},
                      command_case{{}, action::usage_error, "", "", usage},
                      command_case{{"--"}, action::usage_error, "", "", usage},
                      command_case{{"-x", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "ihex2sim: unknown option '-x'; try 'ihex2sim --help'"}));

// Names as Windows writes them: drives, names relative to a drive's current directory, UNC
// shares and the long-path form, whose dots before the file name are no extension.
INSTANTIATE_TEST_SUITE_P(
    windows_names, derive_sim_name_table,
    ::testing::Values(naming_case{"C:fw.hex", "C:fw.sim"}, naming_case{"C:fw", "C:fw.sim"},
                      naming_case{"D:\\out\\fw.hex", "D:\\out\\fw.sim"},
                      naming_case{"D:\\out.d\\fw", "D:\\out.d\\fw.sim"},
                      naming_case{"D:/out/fw.hex", "D:/out/fw.sim"},
                      naming_case{"\\\\server\\share\\fw.hex", "\\\\server\\share\\fw.sim"},
                      naming_case{"\\\\build.example\\share\\fw", "\\\\build.example\\share\\fw.sim"},
                      naming_case{"\\\\?\\C:\\x.y\\fw.tar.hex", "\\\\?\\C:\\x.y\\fw.sim"}));

}  // namespace
}  // namespace ihex2sim
