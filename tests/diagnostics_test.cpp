// Names in messages: one line, nothing a terminal would obey, UTF-8 names as they are.
#include "app/diagnostics.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/system/platform.hpp"
#include "tests/support/case_table.hpp"

namespace ihex2sim {
namespace {

using testing::case_name;
using testing::named_case;

// One row of the table: the raw bytes of a name and the text expected for it. The literals carry
// two levels of escaping: "\x1b" is the single ESC byte, while "\\x1b" is the four printable
// characters a reader sees in its place.
struct shown_case : named_case {
    // A std::string, since a name may hold a NUL byte. The nul_byte row passes the length 8 (three
    // letters, the NUL, four letters); built from the bare literal, the string would end after
    // "nul".
    std::string name_given;
    // Equal to name_given where nothing needs escaping. A backslash already in the name is not
    // doubled, so a Windows path stays readable.
    std::string shown;
};

class shown_name_table : public ::testing::TestWithParam<shown_case> {};

TEST_P(shown_name_table, escapes_controls_and_keeps_utf8) {
    // The decision falls on whole UTF-8 sequences, not on single bytes. In
    // last_c1_control_and_first_no_control, c2 9f decodes to U+009F and both its bytes are
    // escaped, while c2 a0 is U+00A0 and passes through.
    EXPECT_EQ(shown_name(GetParam().name_given), GetParam().shown);
}

// The rows sit on both sides of each limit. The edges row accepts U+0800, U+D7FF and U+10FFFF;
// other rows refuse e0 9f bf (an overlong U+07FF), ed a0 80 (U+D800) and f4 90 80 80 (U+110000). A
// literal is split where a hex digit follows an escape, as in "\x9b" "2J": a hex escape takes
// every hex digit after it, so unsplit it would read as \x9b2. GoogleTest needs each row's test
// name to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    diagnostics, shown_name_table,
    ::testing::Values(
        shown_case{"plain_name", "fw.hex", "fw.hex"}, shown_case{"line_feed", "two\nlines", "two\\nlines"},
        shown_case{"tab", "tab\there", "tab\\there"},
        shown_case{"escape_sequence", "\x1b[31mred", "\\x1b[31mred"},
        shown_case{"nul_byte", std::string("nul\0byte", 8), "nul\\x00byte"},
        shown_case{"delete", "del\x7f", "del\\x7f"},
        shown_case{"windows_path", "C:\\out\\fw.sim", "C:\\out\\fw.sim"},
        shown_case{"utf8_accents", "\xc3\xa9t\xc3\xa9.hex", "\xc3\xa9t\xc3\xa9.hex"},  // été
        shown_case{"utf8_cjk", "\xe5\x90\x8d\xe5\x89\x8d.hex", "\xe5\x90\x8d\xe5\x89\x8d.hex"},
        shown_case{"utf8_four_bytes", "\xf0\x9f\x94\xa5", "\xf0\x9f\x94\xa5"},
        shown_case{"c1_control",
                   "csi\xc2\x9b"
                   "2J",
                   "csi\\xc2\\x9b2J"},                                               // U+009B, a C1 control
        shown_case{"no_break_space_is_no_control", "\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is no control
        shown_case{"lone_continuation_byte",
                   "lone\x9b"
                   "2J",
                   "lone\\x9b2J"},
        shown_case{"cut_sequence", "cut\xc3", "cut\\xc3"},
        shown_case{"overlong_slash_two_bytes", "over\xc0\xaf", "over\\xc0\\xaf"},
        shown_case{"overlong_line_feed", "lf\xe0\x80\x8a", "lf\\xe0\\x80\\x8a"},  // overlong U+000A
        shown_case{"surrogate", "sur\xed\xa0\x80", "sur\\xed\\xa0\\x80"},         // a surrogate
        shown_case{"past_last_code_point", "big\xf4\x90\x80\x80",
                   "big\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        shown_case{"overlong_slash_four_bytes", "long\xf0\x80\x80\xaf",
                   "long\\xf0\\x80\\x80\\xaf"},  // overlong '/'
        shown_case{"edges_of_valid_utf8", "\xe0\xa0\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf",
                   "\xe0\xa0\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf"},  // the edges
        // Separators and bidirectional controls, and their neighbours, which are none.
        shown_case{"line_separator", "a\xe2\x80\xa8z", "a\\xe2\\x80\\xa8z"},  // U+2028 line separator
        shown_case{"paragraph_separator", "a\xe2\x80\xa9z",
                   "a\\xe2\\x80\\xa9z"},  // U+2029 paragraph separator
        shown_case{"right_to_left_override", "fw\xe2\x80\xaexeh.sim",
                   "fw\\xe2\\x80\\xaexeh.sim"},  // U+202E right-to-left override
        shown_case{"embedding_controls", "\xe2\x80\xaa\xe2\x80\xac",
                   "\\xe2\\x80\\xaa\\xe2\\x80\\xac"},  // U+202A, U+202C
        shown_case{"isolate_controls", "\xe2\x81\xa6x\xe2\x81\xa9",
                   "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},  // U+2066, U+2069
        shown_case{"neighbours_of_the_controls", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
                   "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},  // U+2027, U+202F, U+2065, U+206A
        // Bytes that lead no sequence, and sequences cut by a byte that continues none, at
        // each place: each byte of them is shown escaped.
        shown_case{"lead_ff", "a\xffz", "a\\xffz"}, shown_case{"lead_fe", "a\xfez", "a\\xfez"},
        shown_case{"lead_f5", "a\xf5\x80\x80\x80z", "a\\xf5\\x80\\x80\\x80z"},
        shown_case{"five_byte_lead", "a\xf8\x88\x80\x80\x80z", "a\\xf8\\x88\\x80\\x80\\x80z"},
        shown_case{"overlong_c1", "a\xc1\xbfz", "a\\xc1\\xbfz"},
        shown_case{"second_byte_no_continuation", "a\xc3(z", "a\\xc3(z"},
        shown_case{"second_byte_c0", "a\xc2\xc0z", "a\\xc2\\xc0z"},
        shown_case{"second_byte_delete", "a\xc2\x7fz", "a\\xc2\\x7fz"},
        shown_case{"third_byte_no_continuation", "a\xe2\x82(z", "a\\xe2\\x82(z"},
        shown_case{"fourth_byte_no_continuation", "a\xf0\x90\x8c(z", "a\\xf0\\x90\\x8c(z"},
        shown_case{"fourth_byte_c0", "a\xf0\x90\x8c\xc0z", "a\\xf0\\x90\\x8c\\xc0z"},
        shown_case{"overlong_three_bytes", "a\xe0\x9f\xbfz", "a\\xe0\\x9f\\xbfz"},
        shown_case{"last_surrogate", "a\xed\xbf\xbfz", "a\\xed\\xbf\\xbfz"},
        shown_case{"overlong_four_bytes", "a\xf0\x8f\xbf\xbfz", "a\\xf0\\x8f\\xbf\\xbfz"},
        shown_case{"last_c1_control_and_first_no_control", "\xc2\x9f\xc2\xa0", "\\xc2\\x9f\xc2\xa0"},
        shown_case{"last_c0_control_space_tilde", "\x1f ~", "\\x1f ~"}),
    case_name<shown_case>);

// A name in a suggested command: as it is where each character is safe, else quoted so that
// the shell reads it literally, and never read as an option.
struct word_case : named_case {
    std::string name_given;
    // Filled by position, so a new row must keep this order. Only the POSIX word can spell a
    // control byte, through $'...'; the other two hold the escaped text of it.
    std::string posix, cmd, powershell;  // cmd: empty where it cannot be quoted
};

class shell_word_table : public ::testing::TestWithParam<word_case> {};

TEST_P(shell_word_table, reads_the_name_literally) {
    // POSIX single quotes cannot contain a single quote, so it's.s19 becomes 'it'\''s.s19': close,
    // an escaped quote, reopen. A leading dash gets ./ in front, and that prefix goes inside the
    // quotes when the name needs them.
    EXPECT_EQ(shell_word(GetParam().name_given, shell::posix), GetParam().posix);
    // cmd expands %name% even inside double quotes, and !name! too where delayed expansion is on.
    // A name with either character therefore gives an empty word, which a caller must check for
    // before building a command.
    EXPECT_EQ(shell_word(GetParam().name_given, shell::cmd), GetParam().cmd);
    EXPECT_EQ(shell_word(GetParam().name_given, shell::powershell), GetParam().powershell);
}

// The shells differ in what they leave bare: the backslashes of C:\fw\a.s19 need quotes only for
// POSIX, while a comma or an @ is left bare for POSIX but quoted for PowerShell.
INSTANTIATE_TEST_SUITE_P(
    diagnostics, shell_word_table,
    ::testing::Values(
        word_case{"plain", "fw.s19", "fw.s19", "fw.s19", "fw.s19"},
        word_case{"posix_safe_punctuation", "a-b_c/d+e,f:g@h%i=j.s19", "a-b_c/d+e,f:g@h%i=j.s19", "",
                  "'a-b_c/d+e,f:g@h%i=j.s19'"},
        word_case{"windows_path", "C:\\fw\\a.s19", "'C:\\fw\\a.s19'", "C:\\fw\\a.s19", "C:\\fw\\a.s19"},
        word_case{"space", "my fw.s19", "'my fw.s19'", "\"my fw.s19\"", "'my fw.s19'"},
        word_case{"backquote", "q`id`.s19", "'q`id`.s19'", "\"q`id`.s19\"", "'q`id`.s19'"},
        word_case{"command_substitution", "d$(id)/f.s19", "'d$(id)/f.s19'", "\"d$(id)/f.s19\"",
                  "'d$(id)/f.s19'"},
        word_case{"semicolon", "a;b$(x).elf", "'a;b$(x).elf'", "\"a;b$(x).elf\"", "'a;b$(x).elf'"},
        word_case{"ampersand", "a&calc.s19", "'a&calc.s19'", "\"a&calc.s19\"", "'a&calc.s19'"},
        word_case{"single_quote", "it's.s19", "'it'\\''s.s19'", "\"it's.s19\"", "'it''s.s19'"},
        word_case{"typographic_quote", "it\u2019s$x", "'it\u2019s$x'", "\"it\u2019s$x\"", "'it''s$x'"},
        word_case{"percent_for_cmd", "100%path%.s19", "100%path%.s19", "", "'100%path%.s19'"},
        word_case{"exclamation_for_cmd", "a!b!.s19", "'a!b!.s19'", "", "'a!b!.s19'"},
        word_case{"leading_dash", "-x.s19", "./-x.s19", ".\\-x.s19", ".\\-x.s19"},
        word_case{"leading_dash_and_quote", "-it's", "'./-it'\\''s'", "\".\\-it's\"", "'.\\-it''s'"},
        word_case{"tilde", "~/fw.s19", "'~/fw.s19'", "\"~/fw.s19\"", "'~/fw.s19'"},
        word_case{"line_feed_in_dollar_quotes", "a\nb", "$'a\\nb'", "a\\nb", "a\\nb"},
        word_case{"tab_quote_backslash_in_dollar_quotes", "a\tb'c\\d", "$'a\\tb\\'c\\\\d'", "\"a\\tb'c\\d\"",
                  "'a\\tb''c\\d'"},
        word_case{"invalid_utf8_in_dollar_quotes", "fw\xff.s19", "$'fw\\xff.s19'", "fw\\xff.s19",
                  "fw\\xff.s19"},
        word_case{"c1_control_in_dollar_quotes", "a\xc2\x85$b", "$'a\\xc2\\x85$b'", "\"a\\xc2\\x85$b\"",
                  "'a\\xc2\\x85$b'"},
        word_case{"leading_dash_in_dollar_quotes", "-a\x1b[1m", "$'./-a\\x1b[1m'", "\".\\-a\\x1b[1m\"",
                  "'.\\-a\\x1b[1m'"},
        word_case{"utf8_letters", "\xc3\xa9t\xc3\xa9.s19", "'\xc3\xa9t\xc3\xa9.s19'",
                  "\"\xc3\xa9t\xc3\xa9.s19\"", "'\xc3\xa9t\xc3\xa9.s19'"}),
    case_name<word_case>);

// The options argument brings its own trailing space, so an empty one leaves no double space. The
// -- before the loop variable keeps a file whose name begins with a dash from being read as an
// option.
TEST(diagnostics, each_file_command_quotes_the_extension_but_not_the_wildcard) {
    if (windows_shells) {
        // One message offers both Windows shells. In cmd, %~f strips quotes from the loop value
        // and gives the full path, so the command puts its own quotes around it.
        EXPECT_EQ(
            each_file_command("ihex2sim", "--strict ", "my $(fw)*.hex"),
            "for %f in (\"my $(fw)*.hex\") do ihex2sim --strict -- \"%~f\", or in PowerShell Get-ChildItem "
            "'my $(fw)*.hex' | ForEach-Object { ihex2sim --strict -- $_.FullName }");
        // The percent signs rule out the cmd loop, so only the PowerShell half remains.
        EXPECT_EQ(each_file_command("ihex2sim", "", "%x%*.hex"),
                  "in PowerShell Get-ChildItem '%x%*.hex' | ForEach-Object { ihex2sim -- $_.FullName }");
    } else {
        EXPECT_EQ(each_file_command("ihex2sim", "--strict ", "*.hex"),
                  "for f in *.hex; do ihex2sim --strict -- \"$f\"; done");
        // The star stays outside the quotes so that the shell still expands it; the rest is
        // quoted, so $(id) is matched as text and not run.
        EXPECT_EQ(each_file_command("ihex2sim", "", "*.h$(id)"),
                  "for f in *'.h$(id)'; do ihex2sim -- \"$f\"; done");
    }
}

TEST(diagnostics, system_failure_names_file_action_and_reason) {
#if defined(_WIN32)
    const int disk_full = 112;  // ERROR_DISK_FULL
#else
    const int disk_full = ENOSPC;
    // The wording is pinned only here; the checks below build on whatever error_text returns, so
    // they hold on both platforms.
    EXPECT_EQ(error_text(disk_full), "no space left on device");
#endif
    const std::string reason = error_text(disk_full);
    // Must stop the test: reason[0] of an empty string is a NUL, which would pass the next check.
    ASSERT_FALSE(reason.empty());
    // The reason follows a colon in mid-line, so it must not begin with an ASCII capital.
    EXPECT_TRUE(reason[0] < 'A' || reason[0] > 'Z') << reason;
    // The line feed in the name shows that system_failure escapes it while building the message.
    const run_result result = system_failure("out\n.sim", "cannot write", disk_full);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "out\\n.sim: cannot write: " + reason);
    // diagnostic_line adds the program's name and the closing line feed, and leaves the \n already
    // escaped in the message as it is.
    EXPECT_EQ(diagnostic_line(result.message), "ihex2sim: out\\n.sim: cannot write: " + reason + "\n");
}

}  // namespace
}  // namespace ihex2sim
