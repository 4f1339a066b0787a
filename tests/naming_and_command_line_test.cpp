#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
    ::testing::Values(
        naming_case{"PROG.HEX", "PROG.sim"}, naming_case{"PROG.H", "PROG.sim"},
        naming_case{"PROG.", "PROG.sim"}, naming_case{"prog.ihx", "prog.sim"},
        naming_case{"prog.tar.hex", "prog.tar.sim"}, naming_case{"..\\PROG.HEX", "..\\PROG.sim"},
        naming_case{"A.B\\X.HEX", "A.B\\X.sim"}, naming_case{"../p.hex", "../p.sim"},
        naming_case{"build.d/out/fw.hex", "build.d/out/fw.sim"}, naming_case{"prog", "prog.sim"},
        naming_case{"dir.x/prog", "dir.x/prog.sim"}, naming_case{"x.sim", "x.sim"},
        naming_case{"a very long firmware name.hex", "a very long firmware name.sim"},
        naming_case{"fw-v1.2.hex", "fw-v1.2.sim"}, naming_case{".hidden.hex", ".hidden.sim"},
        naming_case{".hex", ".hex.sim"}, naming_case{"dir/.hex", "dir/.hex.sim"},
        naming_case{"a.b/.hidden.hex", "a.b/.hidden.sim"}, naming_case{"..\\.x.HEX", "..\\.x.sim"},
        naming_case{"PROG.HEX.", "PROG.HEX.sim"}, naming_case{"v1.2/fw", "v1.2/fw.sim"}));

struct command_case {
    std::vector<const char*> args;
    action what;
    const char* fname;
    const char* fnameout;
    const char* problem;
    bool strict = false;
    bool verbose = false;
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
    EXPECT_EQ(cmd.strict, c.strict);
    EXPECT_EQ(cmd.verbose, c.verbose);
}

constexpr const char* missing = "missing HEX file name; try 'ihex2sim --help'";
constexpr action convert = action::convert;

INSTANTIATE_TEST_SUITE_P(
    arguments, parse_command_line_table,
    ::testing::Values(
        command_case{{"p.hex", "q.bin"}, convert, "p.hex", "q.bin", ""},
        command_case{{"p.hex"}, convert, "p.hex", "p.sim", ""},
        command_case{{"my file.hex"}, convert, "my file.hex", "my file.sim", ""},
        command_case{{"-"}, convert, "-", "-", ""},
        command_case{{"-", "out.sim"}, convert, "-", "out.sim", ""},
        command_case{{"p.hex", "-"}, convert, "p.hex", "-", ""},
        command_case{{"--", "-odd.hex"}, convert, "-odd.hex", "-odd.sim", ""},
        // Options before, between and after the names.
        command_case{{"--strict", "p.hex"}, convert, "p.hex", "p.sim", "", true},
        command_case{{"p.hex", "--strict"}, convert, "p.hex", "p.sim", "", true},
        command_case{{"p.hex", "-v", "q.bin"}, convert, "p.hex", "q.bin", "", false, true},
        command_case{{"p.hex", "q.bin", "--verbose", "--strict"}, convert, "p.hex", "q.bin", "", true, true},
        command_case{{"-h"}, action::help, "", "", ""},
        command_case{{"--help", "p.hex"}, action::help, "", "", ""},
        command_case{{"p.hex", "--help"}, action::help, "", "", ""},
        command_case{{"a.hex", "b.hex", "c.hex", "--help"}, action::help, "", "", ""},
        command_case{{"p.hex", "--version"}, action::version, "", "", ""},
        // "--" ends the options: every argument after it is a name.
        command_case{{"--", "p.hex", "-v"}, convert, "p.hex", "-v", ""},
        command_case{{"-v", "--", "--strict"}, convert, "--strict", "--strict.sim", "", false, true},
        command_case{{"p.hex", "--", "--help"}, convert, "p.hex", "--help", ""},
        // Usage errors, found before anything is opened.
        command_case{{}, action::usage_error, "", "", missing},
        command_case{{"--"}, action::usage_error, "", "", missing},
        command_case{{"--strict", "-v"}, action::usage_error, "", "", missing},
        command_case{{"a.hex", "b.hex", "c.hex"},
                     action::usage_error,
                     "",
                     "",
                     "extra operand 'c.hex'; try 'ihex2sim --help'"},
        command_case{{"p.hex", "q.bin", "extra", "--strict"},
                     action::usage_error,
                     "",
                     "",
                     "extra operand 'extra'; try 'ihex2sim --help'"},
        command_case{
            {"--", "a", "b", "-c"}, action::usage_error, "", "", "extra operand '-c'; try 'ihex2sim --help'"},
        command_case{
            {"-x", "p.hex"}, action::usage_error, "", "", "unknown option '-x'; try 'ihex2sim --help'"},
        command_case{{"p.hex", "--strickt"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--strickt'; did you mean '--strict'?"},
        command_case{{"-\n\x1b[31mred"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '-\\n\\x1b[31mred'; try 'ihex2sim --help'"}));

// Long options shortened and short ones bundled, as getopt_long takes them, and the words for
// what it refuses.
INSTANTIATE_TEST_SUITE_P(
    getopt_forms, parse_command_line_table,
    ::testing::Values(
        command_case{{"--verb", "p.hex"}, convert, "p.hex", "p.sim", "", false, true},
        command_case{{"p.hex", "--str"}, convert, "p.hex", "p.sim", "", true},
        command_case{{"--s", "--verbo", "p.hex"}, convert, "p.hex", "p.sim", "", true, true},
        command_case{{"--he", "p.hex"}, action::help, "", "", ""},
        command_case{{"--vers"}, action::version, "", "", ""},
        command_case{{"-vv", "p.hex"}, convert, "p.hex", "p.sim", "", false, true},
        command_case{{"-vh", "p.hex"}, action::help, "", "", ""},
        command_case{{"-hx"}, action::help, "", "", ""},
        command_case{{"--", "--verb"}, convert, "--verb", "--verb.sim", ""},
        command_case{{"--strict=yes", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "option '--strict' takes no value; try 'ihex2sim --help'"},
        command_case{{"--verb=", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "option '--verbose' takes no value; try 'ihex2sim --help'"},
        command_case{
            {"--ver", "p.hex"},
            action::usage_error,
            "",
            "",
            "option '--ver' is ambiguous; possibilities: '--verbose' '--version'; try 'ihex2sim --help'"},
        command_case{
            {"--ver=1", "p.hex"},
            action::usage_error,
            "",
            "",
            "option '--ver' is ambiguous; possibilities: '--verbose' '--version'; try 'ihex2sim --help'"},
        command_case{{"--strcit", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--strcit'; did you mean '--strict'?"},
        command_case{{"--verbsoe"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--verbsoe'; did you mean '--verbose'?"},
        command_case{{"--strict-mode=on"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--strict-mode'; try 'ihex2sim --help'"},
        command_case{{"--x"}, action::usage_error, "", "", "unknown option '--x'; try 'ihex2sim --help'"},
        command_case{
            {"--=", "p.hex"}, action::usage_error, "", "", "unknown option '--='; try 'ihex2sim --help'"},
        command_case{
            {"--=strict"}, action::usage_error, "", "", "unknown option '--=strict'; try 'ihex2sim --help'"},
        command_case{
            {"-strict"}, action::usage_error, "", "", "unknown option '-strict'; did you mean '--strict'?"},
        command_case{{"-vx", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '-x' in '-vx'; try 'ihex2sim --help'"}));

// --base and its address: hexadecimal with or without 0x, as the next argument or after '='.
struct base_case {
    std::vector<const char*> args;
    std::optional<std::uint32_t> base;
    const char* problem;  // empty when the command converts
    const char* fname = "p.hex";
};

void PrintTo(const base_case& c, std::ostream* os) {
    for (const char* arg : c.args) *os << arg << ' ';
}

class base_option_table : public ::testing::TestWithParam<base_case> {};

TEST_P(base_option_table, parses) {
    const base_case& c = GetParam();
    const command cmd = parse_command_line(c.args);
    EXPECT_EQ(cmd.problem, c.problem);
    EXPECT_EQ(cmd.what, c.problem[0] == '\0' ? action::convert : action::usage_error);
    if (c.problem[0] != '\0') return;
    EXPECT_EQ(cmd.base, c.base);
    EXPECT_EQ(cmd.fname, c.fname);
}

INSTANTIATE_TEST_SUITE_P(
    base, base_option_table,
    ::testing::Values(
        base_case{{"p.hex"}, std::nullopt, ""}, base_case{{"--base", "0x08000000", "p.hex"}, 0x08000000, ""},
        base_case{{"p.hex", "--base=08000000"}, 0x08000000, ""},
        base_case{{"--base=0X8000000", "p.hex"}, 0x08000000, ""},
        base_case{{"--ba", "ffff0000", "p.hex"}, 0xFFFF0000, ""}, base_case{{"--base", "0", "p.hex"}, 0, ""},
        base_case{{"--base", "0000000000010000", "p.hex"}, 0x10000, ""},
        // Decimal is not taken: 4096 is read as hexadecimal.
        base_case{{"--base", "4096", "p.hex"}, 0x4096, ""},
        base_case{{"--base", "-", "--", "-"},
                  std::nullopt,
                  "invalid --base address '-': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        // The value is the next argument whatever it looks like, as getopt_long takes it.
        base_case{{"--base", "p.hex"},
                  std::nullopt,
                  "invalid --base address 'p.hex': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{{"p.hex", "--base"}, std::nullopt, "option '--base' needs a value; try 'ihex2sim --help'"},
        base_case{{"--base=", "p.hex"},
                  std::nullopt,
                  "invalid --base address '': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{{"--base", "0x", "p.hex"},
                  std::nullopt,
                  "invalid --base address '0x': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{{"--base", "0x0800_0000", "p.hex"},
                  std::nullopt,
                  "invalid --base address '0x0800_0000': expected a hexadecimal address such as 0x08000000; "
                  "try 'ihex2sim --help'"},
        base_case{{"--base", " 0x1000", "p.hex"},
                  std::nullopt,
                  "invalid --base address ' 0x1000': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{{"--base", "0xFFFF0001", "p.hex"},
                  std::nullopt,
                  "--base address '0xFFFF0001' is out of range: the 64 KiB window must end at or below "
                  "0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'"},
        base_case{{"--base", "100000000", "p.hex"},
                  std::nullopt,
                  "--base address '100000000' is out of range: the 64 KiB window must end at or below "
                  "0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'"},
        base_case{{"--base", "0x123456789abcdef0123", "p.hex"},
                  std::nullopt,
                  "--base address '0x123456789abcdef0123' is out of range: the 64 KiB window must end at or "
                  "below 0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'"},
        base_case{
            {"--bsae", "0", "p.hex"}, std::nullopt, "unknown option '--bsae'; did you mean '--base'?"}));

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
                      naming_case{"\\\\?\\C:\\x.y\\fw.tar.hex", "\\\\?\\C:\\x.y\\fw.tar.sim"}));

}  // namespace
}  // namespace ihex2sim
