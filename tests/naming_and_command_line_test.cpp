/*
 * Checks how ihex2sim and sim2ihex read their arguments, and how the name of a SIM file is derived
 * from that of a HEX file. Everything runs from tables: a row holds the input and the expected
 * result, and one test body per fixture calls the function under test and compares the fields. Two
 * of the fixtures are instantiated more than once, so a group of rows with a rule of its own gets
 * its own prefix without a new test body. Error messages are compared as whole strings, so a
 * change of wording has to be made in the rows too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/output_naming.hpp"
#include "app/sim2ihex_command_line.hpp"
#include "tests/support/case_table.hpp"

namespace ihex2sim {
namespace {

// An aggregate with a base class takes its initialisers base first, so the first string of a row
// goes to named_case and the other two to hex and sim. The row {"PROG_HEX", "PROG.HEX",
// "PROG.sim"} is the test PROG_HEX, which expects PROG.sim from PROG.HEX.
struct naming_case : testing::named_case {
    // The name as a user would type it, with or without directories and an extension.
    const char* hex;
    // The whole expected path. The directory part must come back as it was written, separators
    // included: "..\\PROG.HEX" gives "..\\PROG.sim".
    const char* sim;
};

// Instantiated for general names and again for Windows names, where the part before the file name
// can hold a colon or dots: "D:\\out.d\\fw" has no extension and becomes "D:\\out.d\\fw.sim". The
// leading :: makes lookup start at the global namespace, where GoogleTest's testing lives, and not
// at a testing nested in ihex2sim.
class derive_sim_name_table : public ::testing::TestWithParam<naming_case> {};

// The expected side is a char pointer, so this compares text only while the other side is a string
// type; two char pointers would be compared by address.
TEST_P(derive_sim_name_table, derives) { EXPECT_EQ(derive_sim_name(GetParam().hex), GetParam().sim); }

// The last extension is replaced, whatever it is, so "prog.tar.hex" keeps ".tar" and "x.sim" comes
// back unchanged, the same as its input. A dot counts only after the last separator, which may be
// / or \: "dir.x/prog" has no extension. A dot that starts the file name is no extension either,
// so ".hex" becomes ".hex.sim" but ".hidden.hex" becomes ".hidden.sim". A dot at the end is an
// empty extension: "PROG.HEX." gives "PROG.HEX.sim". The row names use only letters, digits and
// underscores and differ from each other, because GoogleTest builds the test names from them.
INSTANTIATE_TEST_SUITE_P(
    names, derive_sim_name_table,
    ::testing::Values(naming_case{"PROG_HEX", "PROG.HEX", "PROG.sim"},
                      naming_case{"PROG_H", "PROG.H", "PROG.sim"}, naming_case{"PROG", "PROG.", "PROG.sim"},
                      naming_case{"prog_ihx", "prog.ihx", "prog.sim"},
                      naming_case{"prog_tar_hex", "prog.tar.hex", "prog.tar.sim"},
                      naming_case{"parent_backslash_PROG_HEX", "..\\PROG.HEX", "..\\PROG.sim"},
                      naming_case{"A_B_backslash_X_HEX", "A.B\\X.HEX", "A.B\\X.sim"},
                      naming_case{"p_hex", "../p.hex", "../p.sim"},
                      naming_case{"build_d_out_fw_hex", "build.d/out/fw.hex", "build.d/out/fw.sim"},
                      naming_case{"prog", "prog", "prog.sim"},
                      naming_case{"dir_x_prog", "dir.x/prog", "dir.x/prog.sim"},
                      naming_case{"x_sim", "x.sim", "x.sim"},
                      naming_case{"a_very_long_firmware_name_hex", "a very long firmware name.hex",
                                  "a very long firmware name.sim"},
                      naming_case{"fw_v1_2_hex", "fw-v1.2.hex", "fw-v1.2.sim"},
                      naming_case{"hidden_hex", ".hidden.hex", ".hidden.sim"},
                      naming_case{"dot_hex_alone", ".hex", ".hex.sim"},
                      naming_case{"dir_dot_hex_alone", "dir/.hex", "dir/.hex.sim"},
                      naming_case{"a_b_hidden_hex", "a.b/.hidden.hex", "a.b/.hidden.sim"},
                      naming_case{"parent_backslash_hidden_x_HEX", "..\\.x.HEX", "..\\.x.sim"},
                      naming_case{"PROG_HEX_trailing_dot", "PROG.HEX.", "PROG.HEX.sim"},
                      naming_case{"v1_2_fw", "v1.2/fw", "v1.2/fw.sim"}),
    testing::case_name<naming_case>);

// One ihex2sim command line with all that is expected of it. The two flags stand last and have
// defaults, so that a row writes them only where an option sets them.
struct command_case : testing::named_case {
    // The arguments without the program name. The list may be empty, which is the case of a user
    // who types the command alone.
    std::vector<const char*> args;
    // What the command line asks for. It also decides which of the next fields are filled: the
    // rows for help, version and usage errors leave both names empty.
    action what;
    // The input name exactly as typed, "-" included. After "--" it may look like an option, as
    // "-odd.hex" does.
    const char* fname;
    // The second name if there is one, else a name derived from the first: "p.hex" alone gives
    // "p.sim", while "-" alone gives "-".
    const char* fnameout;
    // The full message of a usage error, and an empty string in the other rows, which also shows
    // that a good command line leaves no message behind.
    const char* problem;
    // Comes before verbose, so a row that expects only verbose must still write false here first.
    bool strict = false;
    // Giving -v twice, as in "-vv", sets the same flag and is no error.
    bool verbose = false;
};

// Shared by three groups of rows: whole command lines, suggestions for misspelt options, and the
// short and bundled forms. The prefix of each instantiation keeps their tests apart, so a row name
// has to be unique only within its group.
class parse_command_line_table : public ::testing::TestWithParam<command_case> {};

// Compares all the fields for each row, with no early return for errors. A row for help or a usage
// error therefore also demands that nothing parsed earlier is left in the result: {"--strict",
// "-v"} lacks a file name, and both flags are expected to be false although both options were
// read.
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

// Shared by the rows that give no file name: no arguments at all, "--" alone, and options alone.
// All three must get the same words.
constexpr const char* missing = "missing HEX file name; try 'ihex2sim --help'";
// Shortens the rows here and in the image options table. The sim2ihex rows have constants of their
// own because their action field is of another type.
constexpr action convert = action::convert;

// Options may stand anywhere until "--", and after it even "--help" is a name. At most two names
// are taken, and the message quotes the first one too many: with p.hex, q.bin and extra it is
// 'extra'. Too many names do not hide a request for help, so three names followed by "--help"
// still give help. The last row expects control characters from the command line to be escaped in
// the message, so a line feed appears as the two characters \n and does not reach the terminal as
// itself.
INSTANTIATE_TEST_SUITE_P(
    arguments, parse_command_line_table,
    ::testing::Values(
        command_case{"p_hex_q_bin", {"p.hex", "q.bin"}, convert, "p.hex", "q.bin", ""},
        command_case{"p_hex", {"p.hex"}, convert, "p.hex", "p.sim", ""},
        command_case{"my_file_hex", {"my file.hex"}, convert, "my file.hex", "my file.sim", ""},
        command_case{"dash", {"-"}, convert, "-", "-", ""},
        command_case{"dash_out_sim", {"-", "out.sim"}, convert, "-", "out.sim", ""},
        command_case{"p_hex_dash", {"p.hex", "-"}, convert, "p.hex", "-", ""},
        command_case{"dashdash_short_odd_hex", {"--", "-odd.hex"}, convert, "-odd.hex", "-odd.sim", ""},
        // Options before, between and after the names.
        command_case{"long_strict_p_hex", {"--strict", "p.hex"}, convert, "p.hex", "p.sim", "", true},
        command_case{"p_hex_long_strict", {"p.hex", "--strict"}, convert, "p.hex", "p.sim", "", true},
        command_case{
            "p_hex_short_v_q_bin", {"p.hex", "-v", "q.bin"}, convert, "p.hex", "q.bin", "", false, true},
        command_case{"p_hex_q_bin_long_verbose_long_strict",
                     {"p.hex", "q.bin", "--verbose", "--strict"},
                     convert,
                     "p.hex",
                     "q.bin",
                     "",
                     true,
                     true},
        command_case{"short_h", {"-h"}, action::help, "", "", ""},
        command_case{"long_help_p_hex", {"--help", "p.hex"}, action::help, "", "", ""},
        command_case{"p_hex_long_help", {"p.hex", "--help"}, action::help, "", "", ""},
        command_case{
            "a_hex_b_hex_c_hex_long_help", {"a.hex", "b.hex", "c.hex", "--help"}, action::help, "", "", ""},
        command_case{"p_hex_long_version", {"p.hex", "--version"}, action::version, "", "", ""},
        // "--" ends the options: every argument after it is a name.
        command_case{"dashdash_p_hex_short_v", {"--", "p.hex", "-v"}, convert, "p.hex", "-v", ""},
        command_case{"short_v_dashdash_long_strict",
                     {"-v", "--", "--strict"},
                     convert,
                     "--strict",
                     "--strict.sim",
                     "",
                     false,
                     true},
        command_case{"p_hex_dashdash_long_help", {"p.hex", "--", "--help"}, convert, "p.hex", "--help", ""},
        // Usage errors, found before anything is opened.
        command_case{"no_arguments", {}, action::usage_error, "", "", missing},
        command_case{"dashdash", {"--"}, action::usage_error, "", "", missing},
        command_case{"long_strict_short_v", {"--strict", "-v"}, action::usage_error, "", "", missing},
        command_case{"a_hex_b_hex_c_hex",
                     {"a.hex", "b.hex", "c.hex"},
                     action::usage_error,
                     "",
                     "",
                     "extra operand 'c.hex'; try 'ihex2sim --help'"},
        command_case{"p_hex_q_bin_extra_long_strict",
                     {"p.hex", "q.bin", "extra", "--strict"},
                     action::usage_error,
                     "",
                     "",
                     "extra operand 'extra'; try 'ihex2sim --help'"},
        command_case{"dashdash_a_b_short_c",
                     {"--", "a", "b", "-c"},
                     action::usage_error,
                     "",
                     "",
                     "extra operand '-c'; try 'ihex2sim --help'"},
        command_case{"short_x_p_hex",
                     {"-x", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '-x'; try 'ihex2sim --help'"},
        command_case{"p_hex_long_strickt",
                     {"p.hex", "--strickt"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--strickt'; did you mean '--strict'?"},
        command_case{"short_nl_esc_31mred",
                     {"-\n\x1b[31mred"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '-\\n\\x1b[31mred'; try 'ihex2sim --help'"}),
    testing::case_name<command_case>);

// Long options shortened and short ones bundled, as getopt_long takes them, and the words for
// what it refuses.
// The nearest option is named where two edits at most (a swap of neighbours is one) turn
// what was typed into it, and fewer than it has characters.
INSTANTIATE_TEST_SUITE_P(
    nearest_option, parse_command_line_table,
    ::testing::Values(command_case{"two_insertions",
                                   {"--strictxy", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--strictxy'; did you mean '--strict'?"},
                      command_case{"three_insertions",
                                   {"--strictxyz", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--strictxyz'; try 'ihex2sim --help'"},
                      command_case{"two_swaps",
                                   {"--tsrcit", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--tsrcit'; did you mean '--strict'?"},
                      command_case{"three_edits",
                                   {"--tsrcti", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--tsrcti'; try 'ihex2sim --help'"},
                      command_case{"two_edits_of_two_characters",
                                   {"--el", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--el'; try 'ihex2sim --help'"},
                      command_case{"two_edits_of_three_characters",
                                   {"--hxl", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--hxl'; did you mean '--help'?"},
                      command_case{"three_changes",
                                   {"--xxxp", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--xxxp'; try 'ihex2sim --help'"},
                      command_case{"one_swap",
                                   {"--vrebose", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--vrebose'; did you mean '--verbose'?"},
                      command_case{"swap_and_insertion",
                                   {"--verbsoex", "p.hex"},
                                   action::usage_error,
                                   "",
                                   "",
                                   "unknown option '--verbsoex'; did you mean '--verbose'?"}),
    testing::case_name<command_case>);

// A shortened long option must fit exactly one name: "--verb" can only be --verbose, "--vers" only
// --version, but "--ver" fits three and is refused with the list. The text from '=' on is cut off
// before the name is matched, so "--ver=1" is reported as '--ver'; only when nothing stands before
// the '=' is the argument quoted whole. An empty value is still a value, hence the refusal of
// "--verb=". A bundle is read from left to right: "-hx" gives help before the x is looked at,
// while "-vx" fails at x and names both the letter and the bundle.
INSTANTIATE_TEST_SUITE_P(
    getopt_forms, parse_command_line_table,
    ::testing::Values(
        command_case{"long_verb_p_hex", {"--verb", "p.hex"}, convert, "p.hex", "p.sim", "", false, true},
        command_case{"p_hex_long_str", {"p.hex", "--str"}, convert, "p.hex", "p.sim", "", true},
        command_case{"long_st_long_verbo_p_hex",
                     {"--st", "--verbo", "p.hex"},
                     convert,
                     "p.hex",
                     "p.sim",
                     "",
                     true,
                     true},
        command_case{"long_he_p_hex", {"--he", "p.hex"}, action::help, "", "", ""},
        command_case{"long_vers", {"--vers"}, action::version, "", "", ""},
        command_case{"short_vv_p_hex", {"-vv", "p.hex"}, convert, "p.hex", "p.sim", "", false, true},
        command_case{"short_vh_p_hex", {"-vh", "p.hex"}, action::help, "", "", ""},
        command_case{"short_hx", {"-hx"}, action::help, "", "", ""},
        command_case{"dashdash_long_verb", {"--", "--verb"}, convert, "--verb", "--verb.sim", ""},
        command_case{"long_strict_yes_p_hex",
                     {"--strict=yes", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "option '--strict' takes no value; try 'ihex2sim --help'"},
        command_case{"long_verb_empty_value_p_hex",
                     {"--verb=", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "option '--verbose' takes no value; try 'ihex2sim --help'"},
        command_case{
            "long_ver_p_hex",
            {"--ver", "p.hex"},
            action::usage_error,
            "",
            "",
            "option '--ver' is ambiguous; possibilities: '--verbose' '--verify' '--version'; try 'ihex2sim "
            "--help'"},
        command_case{
            "long_ver_1_p_hex",
            {"--ver=1", "p.hex"},
            action::usage_error,
            "",
            "",
            "option '--ver' is ambiguous; possibilities: '--verbose' '--verify' '--version'; try 'ihex2sim "
            "--help'"},
        command_case{"long_strcit_p_hex",
                     {"--strcit", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--strcit'; did you mean '--strict'?"},
        command_case{"long_verbsoe",
                     {"--verbsoe"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--verbsoe'; did you mean '--verbose'?"},
        command_case{"long_strict_mode_on",
                     {"--strict-mode=on"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--strict-mode'; try 'ihex2sim --help'"},
        command_case{"empty_long_name",
                     {"--=", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--='; try 'ihex2sim --help'"},
        command_case{"empty_long_name_with_value",
                     {"--=strict"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '--=strict'; try 'ihex2sim --help'"},
        command_case{
            "long_x", {"--x"}, action::usage_error, "", "", "unknown option '--x'; try 'ihex2sim --help'"},
        command_case{"short_strict",
                     {"-strict"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '-strict'; did you mean '--strict'?"},
        command_case{"short_vx_p_hex",
                     {"-vx", "p.hex"},
                     action::usage_error,
                     "",
                     "",
                     "unknown option '-x' in '-vx'; try 'ihex2sim --help'"}),
    testing::case_name<command_case>);

// The options of images: --window, --max-record, --sort, --verify, with what each sets.
struct image_option_case : testing::named_case {
    // Rows that succeed read p.hex, except the one that verifies standard input against q.sim. The
    // input name itself is not compared in this table.
    std::vector<const char*> args;
    // Either convert, verify or usage_error here. With usage_error the fields after problem are
    // not looked at.
    action what;
    // Empty for a command line that is accepted. For a refused value it quotes the text as typed,
    // leading zeros included, and not the number read from it.
    const char* problem;
    // Empty means that no address was given, which differs from a given address of 0. Rows that
    // need a later field write {} here to keep it empty.
    std::optional<std::uint32_t> base = std::nullopt;
    // Tells which option set base, since --window and --base store their address in the same
    // place. True only if --window was the last of the two.
    bool window = false;
    // The default that applies without --max-record. The highest value taken, 252, fits the eight
    // bits of this type.
    std::uint8_t max_record = 72;
    // Set by --sort alone; no other option in these rows turns it on.
    bool sort = false;
    // The name derived from p.hex, right for nearly all rows. The row with another output name has
    // to write out the fields before it, because aggregate initialisers go by position.
    const char* fnameout = "p.sim";
};

// Separate from the general table because these options fill fields that command_case does not
// have, and most of its rows would have to spell them out for nothing.
class image_option_table : public ::testing::TestWithParam<image_option_case> {};

// Compares the action and the message first, then the settings, but those only for rows that
// expect success.
TEST_P(image_option_table, parses) {
    const image_option_case& c = GetParam();
    const command cmd = parse_command_line(c.args);
    EXPECT_EQ(cmd.what, c.what);
    EXPECT_EQ(cmd.problem, c.problem);
    // The other fields of an error row hold just the defaults of image_option_case. Comparing them
    // would fail: a refused command line has an empty output name, as the general table expects,
    // while the default here is "p.sim". The test goes by what the row expects, not by what the
    // parser returned, so a wrong success still shows up in the checks above.
    if (c.what == action::usage_error) return;
    // Compares optionals, so an absent address matches only an absent one and never a 0.
    EXPECT_EQ(cmd.base, c.base);
    EXPECT_EQ(cmd.window, c.window);
    EXPECT_EQ(cmd.max_record, c.max_record);
    EXPECT_EQ(cmd.sort, c.sort);
    EXPECT_EQ(cmd.fnameout, c.fnameout);
}

// --base and --window override each other, and the last one wins: "--window=18000 --base 0" ends
// with base 0 and no window. A 64 KiB window covers 0x10000 bytes, so from 0xFFFF0000 its last
// byte is 0xFFFFFFFF and one address higher no longer fits. --max-record is decimal: "072" is 72,
// not octal 58, and "01000" must be refused as 1000, though cut to eight bits it would be 232 and
// pass. With "--verify -" the derived SIM name is also "-", so both files would be standard input,
// which can be read only once.
INSTANTIATE_TEST_SUITE_P(
    images, image_option_table,
    ::testing::Values(
        image_option_case{"window", {"--window", "0x18000", "p.hex"}, convert, "", 0x18000, true},
        image_option_case{
            "window_then_base", {"--window=18000", "--base", "0", "p.hex"}, convert, "", 0, false},
        image_option_case{
            "base_then_window", {"--base", "0", "--win", "10000", "p.hex"}, convert, "", 0x10000, true},
        image_option_case{"window_too_high",
                          {"--window", "0xFFFF0001", "p.hex"},
                          action::usage_error,
                          "--window address '0xFFFF0001' is out of range: the 64 KiB window must end at or "
                          "below 0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'"},
        image_option_case{"window_not_hexadecimal",
                          {"--window", "bank1", "p.hex"},
                          action::usage_error,
                          "invalid --window address 'bank1': expected a hexadecimal address such as "
                          "0x08000000; try 'ihex2sim --help'"},
        image_option_case{"max_record_1", {"--max-record", "1", "p.hex"}, convert, "", {}, false, 1},
        image_option_case{"max_record_252", {"--max-record=252", "p.hex"}, convert, "", {}, false, 252},
        image_option_case{"max_record_last_counts",
                          {"--max-r", "16", "--max-record", "32", "p.hex"},
                          convert,
                          "",
                          {},
                          false,
                          32},
        image_option_case{"max_record_0",
                          {"--max-record", "0", "p.hex"},
                          action::usage_error,
                          "invalid --max-record '0': expected a number of data bytes from 1 to 252 (72 by "
                          "default); try 'ihex2sim --help'"},
        image_option_case{"max_record_253",
                          {"--max-record", "253", "p.hex"},
                          action::usage_error,
                          "invalid --max-record '253': expected a number of data bytes from 1 to 252 (72 by "
                          "default); try 'ihex2sim --help'"},
        image_option_case{"max_record_hexadecimal",
                          {"--max-record", "0x10", "p.hex"},
                          action::usage_error,
                          "invalid --max-record '0x10': expected a number of data bytes from 1 to 252 (72 by "
                          "default); try 'ihex2sim --help'"},
        // Leading zeros, however many, leave a decimal number as it is.
        image_option_case{
            "max_record_leading_zero", {"--max-record", "072", "p.hex"}, convert, "", {}, false, 72},
        image_option_case{
            "max_record_leading_zeros", {"--max-record", "0016", "p.hex"}, convert, "", {}, false, 16},
        image_option_case{"max_record_many_leading_zeros",
                          {"--max-record=00000000252", "p.hex"},
                          convert,
                          "",
                          {},
                          false,
                          252},
        image_option_case{"max_record_zeros_only",
                          {"--max-record", "0000", "p.hex"},
                          action::usage_error,
                          "invalid --max-record '0000': expected a number of data bytes from 1 to 252 (72 by "
                          "default); try 'ihex2sim --help'"},
        image_option_case{
            "max_record_253_after_zeros",
            {"--max-record", "000253", "p.hex"},
            action::usage_error,
            "invalid --max-record '000253': expected a number of data bytes from 1 to 252 (72 by "
            "default); try 'ihex2sim --help'"},
        image_option_case{
            "max_record_four_digits",
            {"--max-record", "01000", "p.hex"},
            action::usage_error,
            "invalid --max-record '01000': expected a number of data bytes from 1 to 252 (72 by "
            "default); try 'ihex2sim --help'"},
        image_option_case{
            "sort", {"--sort", "--max-record", "200", "p.hex"}, convert, "", {}, false, 200, true},
        image_option_case{
            "s_is_ambiguous",
            {"--s", "p.hex"},
            action::usage_error,
            "option '--s' is ambiguous; possibilities: '--sort' '--split' '--strict'; try 'ihex2sim --help'"},
        image_option_case{"verify_derives_the_sim_name", {"--verify", "p.hex"}, action::verify, ""},
        image_option_case{"verify_standard_input_and_a_file",
                          {"--verify", "-", "q.sim"},
                          action::verify,
                          "",
                          {},
                          false,
                          72,
                          false,
                          "q.sim"},
        image_option_case{"verify_standard_input_twice",
                          {"--verify", "-"},
                          action::usage_error,
                          "--verify reads the HEX file and the SIM file: at most one of them can be standard "
                          "input; try 'ihex2sim --help'"}),
    testing::case_name<image_option_case>);

// The counterpart of command_case for sim2ihex, with crlf in the place of strict.
struct sim_command_case : testing::named_case {
    // As in the other tables, the arguments without the program name.
    std::vector<const char*> args;
    // Besides converting there are the modes check and list. Naming one mode twice is accepted, as
    // in {"--check", "--che"}, but two different ones are a usage error.
    sim_action what;
    // Filled for converting, checking and listing; empty for help, version and usage errors.
    const char* fname;
    // Derived only for a conversion, where "p.sim" alone gives "p.hex". The check and list rows
    // expect it to be empty, although they too have an input name.
    const char* fnameout;
    // The hints in these messages must name sim2ihex, not ihex2sim, and the suggestions must come
    // from its own options: "--strict" is unknown here and no near name is offered.
    const char* problem;
    // Stands before verbose, so the row for "-vv" has to write false for it.
    bool crlf = false;
    bool verbose = false;
};

// A fixture of its own, since the parser, the result type and the row type all differ from those
// of ihex2sim. Its rows repeat the cases of abbreviations and bundles, because the set of names
// decides what is ambiguous: "--ver" fits only two options here, and "--c" fits --check and
// --crlf.
class parse_sim2ihex_command_line_table : public ::testing::TestWithParam<sim_command_case> {};

// Compares every field for each row, errors included, so {"-vx", "p.sim"} must leave verbose false
// although v was read before the x. The order of arguments matters to the rows: "--help" before
// two modes gives help, but an unknown "-x" before "--help" is a usage error.
TEST_P(parse_sim2ihex_command_line_table, parses) {
    const sim_command_case& c = GetParam();
    const sim_command cmd = parse_sim2ihex_command_line(c.args);
    EXPECT_EQ(cmd.what, c.what);
    EXPECT_EQ(cmd.fname, c.fname);
    EXPECT_EQ(cmd.fnameout, c.fnameout);
    EXPECT_EQ(cmd.problem, c.problem);
    EXPECT_EQ(cmd.crlf, c.crlf);
    EXPECT_EQ(cmd.verbose, c.verbose);
}

// Named apart from convert, which is already taken in this namespace for the action of ihex2sim.
constexpr sim_action sim_convert = sim_action::convert;
constexpr sim_action sim_usage_error = sim_action::usage_error;

// sim2ihex takes its options as ihex2sim does, with its own rule on top: one mode at most.
INSTANTIATE_TEST_SUITE_P(
    getopt_forms, parse_sim2ihex_command_line_table,
    ::testing::Values(
        sim_command_case{"name_alone", {"p.sim"}, sim_convert, "p.sim", "p.hex", ""},
        sim_command_case{"crlf_abbreviated_and_a_hex_name",
                         {"--cr", "p.sim", "q.ihx"},
                         sim_convert,
                         "p.sim",
                         "q.ihx",
                         "",
                         true},
        sim_command_case{"check_abbreviated", {"--ch", "p.sim"}, sim_action::check, "p.sim", "", ""},
        sim_command_case{
            "list_abbreviated_after_the_name", {"p.sim", "--l"}, sim_action::list, "p.sim", "", ""},
        sim_command_case{
            "check_and_its_abbreviation", {"--check", "--che", "p.sim"}, sim_action::check, "p.sim", "", ""},
        sim_command_case{
            "verbose_bundled_twice", {"-vv", "p.sim"}, sim_convert, "p.sim", "p.hex", "", false, true},
        sim_command_case{"verbose_then_help", {"-vh", "p.sim"}, sim_action::help, "", "", ""},
        sim_command_case{"help_before_an_unknown_letter", {"-hx"}, sim_action::help, "", "", ""},
        sim_command_case{
            "help_before_two_modes", {"--help", "--check", "--list"}, sim_action::help, "", "", ""},
        sim_command_case{"version_abbreviated", {"--vers"}, sim_action::version, "", "", ""},
        sim_command_case{
            "double_dash_then_a_name", {"--", "--list"}, sim_convert, "--list", "--list.hex", ""},
        sim_command_case{"two_modes",
                         {"--check", "--li", "p.sim"},
                         sim_usage_error,
                         "",
                         "",
                         "--check and --list exclude each other; try 'sim2ihex --help'"},
        sim_command_case{
            "ambiguous_c",
            {"--c", "p.sim"},
            sim_usage_error,
            "",
            "",
            "option '--c' is ambiguous; possibilities: '--check' '--crlf'; try 'sim2ihex --help'"},
        sim_command_case{
            "ambiguous_ver",
            {"--ver", "p.sim"},
            sim_usage_error,
            "",
            "",
            "option '--ver' is ambiguous; possibilities: '--verbose' '--version'; try 'sim2ihex --help'"},
        sim_command_case{"value_given",
                         {"--crlf=yes", "p.sim"},
                         sim_usage_error,
                         "",
                         "",
                         "option '--crlf' takes no value; try 'sim2ihex --help'"},
        sim_command_case{"misspelt_list",
                         {"--lsit", "p.sim"},
                         sim_usage_error,
                         "",
                         "",
                         "unknown option '--lsit'; did you mean '--list'?"},
        sim_command_case{"single_dash_check",
                         {"-check", "p.sim"},
                         sim_usage_error,
                         "",
                         "",
                         "unknown option '-check'; did you mean '--check'?"},
        sim_command_case{"an_option_of_ihex2sim",
                         {"--strict", "p.sim"},
                         sim_usage_error,
                         "",
                         "",
                         "unknown option '--strict'; try 'sim2ihex --help'"},
        sim_command_case{"unknown_letter_in_a_bundle",
                         {"-vx", "p.sim"},
                         sim_usage_error,
                         "",
                         "",
                         "unknown option '-x' in '-vx'; try 'sim2ihex --help'"},
        sim_command_case{"unknown_letter_before_help",
                         {"-x", "--help"},
                         sim_usage_error,
                         "",
                         "",
                         "unknown option '-x'; try 'sim2ihex --help'"}),
    testing::case_name<sim_command_case>);

// --base and its address: hexadecimal with or without 0x, as the next argument or after '='.
struct base_case : testing::named_case {
    // The address may stand before or after the file name, as the next argument or joined with
    // '='.
    std::vector<const char*> args;
    // The expected address as a number, or nullopt without --base. The error rows also write
    // nullopt, but there it only fills the place and is not compared.
    std::optional<std::uint32_t> base;
    const char* problem;  // empty when the command converts
    // Rows that convert all read p.hex. Checking it shows that the address was used up as the
    // value of --base and not taken for the first file name.
    const char* fname = "p.hex";
};

// Holds the many spellings of one address, whose rows need only the value and the message.
class base_option_table : public ::testing::TestWithParam<base_case> {};

// The expected action is worked out from problem instead of being stored in the row, so this table
// can hold only conversions and usage errors. A row for --help would need a field of its own.
TEST_P(base_option_table, parses) {
    const base_case& c = GetParam();
    const command cmd = parse_command_line(c.args);
    EXPECT_EQ(cmd.problem, c.problem);
    // An empty message stands for success, so its first character is the terminating zero. This
    // requires problem to point to a string; a null pointer here would be undefined behaviour.
    EXPECT_EQ(cmd.what, c.problem[0] == '\0' ? action::convert : action::usage_error);
    // After an error there is no address or name to compare; fname would still hold its default
    // "p.hex".
    if (c.problem[0] != '\0') return;
    EXPECT_EQ(cmd.base, c.base);
    EXPECT_EQ(cmd.fname, c.fname);
}

// Two messages are kept apart: text that is not a hexadecimal number is invalid, while a number
// that is too large is out of range. Length alone decides nothing, since sixteen digits with
// leading zeros still give 0x10000. The large values also catch a loss of high bits: "100000000"
// is 2 to the power of 32 and would become 0 in 32 bits, and the lowest 32 bits of
// 0x123456789abcdef0123 are 0xCDEF0123, both of which would pass as good addresses. "--base=" has
// an empty value and is invalid, but "--base" as the last argument has none and gets a message of
// its own.
INSTANTIATE_TEST_SUITE_P(
    base, base_option_table,
    ::testing::Values(
        base_case{"no_base", {"p.hex"}, std::nullopt, ""},
        base_case{"next_argument", {"--base", "0x08000000", "p.hex"}, 0x08000000, ""},
        base_case{"after_equals", {"p.hex", "--base=08000000"}, 0x08000000, ""},
        base_case{"upper_case_0x", {"--base=0X8000000", "p.hex"}, 0x08000000, ""},
        base_case{"abbreviated", {"--ba", "ffff0000", "p.hex"}, 0xFFFF0000, ""},
        base_case{"zero", {"--base", "0", "p.hex"}, 0, ""},
        base_case{"leading_zeros", {"--base", "0000000000010000", "p.hex"}, 0x10000, ""},
        // Decimal is not taken: 4096 is read as hexadecimal.
        base_case{"decimal_read_as_hex", {"--base", "4096", "p.hex"}, 0x4096, ""},
        base_case{"dash_as_value",
                  {"--base", "-", "--", "-"},
                  std::nullopt,
                  "invalid --base address '-': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        // The value is the next argument whatever it looks like, as getopt_long takes it.
        base_case{"name_as_value",
                  {"--base", "p.hex"},
                  std::nullopt,
                  "invalid --base address 'p.hex': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{"missing_value",
                  {"p.hex", "--base"},
                  std::nullopt,
                  "option '--base' needs a value; try 'ihex2sim --help'"},
        base_case{"empty_value",
                  {"--base=", "p.hex"},
                  std::nullopt,
                  "invalid --base address '': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{"bare_0x",
                  {"--base", "0x", "p.hex"},
                  std::nullopt,
                  "invalid --base address '0x': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{"underscore",
                  {"--base", "0x0800_0000", "p.hex"},
                  std::nullopt,
                  "invalid --base address '0x0800_0000': expected a hexadecimal address such as 0x08000000; "
                  "try 'ihex2sim --help'"},
        base_case{"leading_space",
                  {"--base", " 0x1000", "p.hex"},
                  std::nullopt,
                  "invalid --base address ' 0x1000': expected a hexadecimal address such as 0x08000000; try "
                  "'ihex2sim --help'"},
        base_case{"one_past_the_highest",
                  {"--base", "0xFFFF0001", "p.hex"},
                  std::nullopt,
                  "--base address '0xFFFF0001' is out of range: the 64 KiB window must end at or below "
                  "0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'"},
        base_case{"past_32_bits",
                  {"--base", "100000000", "p.hex"},
                  std::nullopt,
                  "--base address '100000000' is out of range: the 64 KiB window must end at or below "
                  "0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'"},
        base_case{"many_digits",
                  {"--base", "0x123456789abcdef0123", "p.hex"},
                  std::nullopt,
                  "--base address '0x123456789abcdef0123' is out of range: the 64 KiB window must end at or "
                  "below 0xFFFFFFFF, so the highest base is 0xFFFF0000; try 'ihex2sim --help'"},
        base_case{"misspelt",
                  {"--bsae", "0", "p.hex"},
                  std::nullopt,
                  "unknown option '--bsae'; did you mean '--base'?"},
        // Given twice, the last counts; a bad one is refused wherever it stands.
        base_case{"last_counts", {"--base", "0x10000", "p.hex", "--base=08000000"}, 0x08000000, ""},
        base_case{"bad_one_refused_wherever_it_stands",
                  {"--base", "0x08000000", "--base", "0x0800_0000", "p.hex"},
                  std::nullopt,
                  "invalid --base address '0x0800_0000': expected a hexadecimal address such as 0x08000000; "
                  "try 'ihex2sim --help'"}),
    testing::case_name<base_case>);

// Names as Windows writes them: drives, names relative to a drive's current directory, UNC
// shares and the long-path form, whose dots before the file name are no extension.
INSTANTIATE_TEST_SUITE_P(
    windows_names, derive_sim_name_table,
    ::testing::Values(naming_case{"C_fw_hex", "C:fw.hex", "C:fw.sim"},
                      naming_case{"C_fw", "C:fw", "C:fw.sim"},
                      naming_case{"D_out_fw_hex", "D:\\out\\fw.hex", "D:\\out\\fw.sim"},
                      naming_case{"D_out_d_fw", "D:\\out.d\\fw", "D:\\out.d\\fw.sim"},
                      naming_case{"D_forward_slashes_out_fw_hex", "D:/out/fw.hex", "D:/out/fw.sim"},
                      naming_case{"server_share_fw_hex", "\\\\server\\share\\fw.hex",
                                  "\\\\server\\share\\fw.sim"},
                      naming_case{"build_example_share_fw", "\\\\build.example\\share\\fw",
                                  "\\\\build.example\\share\\fw.sim"},
                      naming_case{"long_path_form_C_x_y_fw_tar_hex", "\\\\?\\C:\\x.y\\fw.tar.hex",
                                  "\\\\?\\C:\\x.y\\fw.tar.sim"}),
    testing::case_name<naming_case>);

}  // namespace
}  // namespace ihex2sim
