// The option-parsing core both programs share, in GNU style: options anywhere before "--",
// long options shortened to any unambiguous start, short ones bundled ("-vh"), a value given
// as "--name=value" or "--name value" to an option that takes one and refused by any other,
// and a misspelt long option answered with the one meant.
// Each program passes its options as a table and gives the options found their meaning.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ihex2sim {

struct option_description {
    std::string_view name;     // the long name, without "--"
    char letter;               // the short option, or '\0'
    std::uint8_t kind;         // what the program calls the option, handed back as found
    bool takes_value = false;  // a long option only: "--name=VALUE" or "--name VALUE"
};

struct option_given {
    std::uint8_t kind;
    std::string_view value;  // an option that takes a value: its value
};

struct parsed_options {
    std::vector<option_given> given;      // the options, in the order given
    std::vector<std::string_view> names;  // every other argument, and every one after "--"
    std::string problem;                  // not empty: the argument after `given` that is wrong
    std::string hint;                     // with problem: what to do ("did you mean ...?")
};

// Reads the arguments after the program's name up to the first one that is wrong. `program`
// names the --help to try in the hint.
parsed_options parse_options(std::span<const option_description> table, std::span<const char* const> args,
                             std::string_view program);

// "try 'PROGRAM --help'", the hint of a usage error.
std::string help_hint(std::string_view program);

// A usage error's one line, for either program: what is wrong, then what to do.
std::string usage_problem(std::string_view problem, std::string_view hint);

// What is wrong with the file names a command takes (at least one, at most `most`): `missing`
// without any, the first name too many otherwise; empty where they are right.
std::string file_names_problem(const std::vector<std::string_view>& names, std::size_t most,
                               std::string_view missing);

// A command of the program's own type (its `what` and `problem`) that does only `what`, and one
// that is a usage error.
template <class Command>
Command only(decltype(Command::what) what) {
    Command cmd;
    cmd.what = what;
    return cmd;
}

template <class Command>
Command usage_error_command(decltype(Command::what) usage_error, std::string_view problem,
                            std::string_view hint) {
    Command cmd = only<Command>(usage_error);
    cmd.problem = usage_problem(problem, hint);
    return cmd;
}

}  // namespace ihex2sim
