#include "app/option_parsing.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

#include "app/diagnostics.hpp"

namespace ihex2sim {
namespace {

// The edits (insertions, deletions, changes and swaps of two neighbours) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> before_last(b.size() + 1);
    std::vector<std::size_t> last(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(last.begin(), last.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before_last[j - 2] + 1);
        }
        before_last.swap(last);
        last.swap(row);
    }
    return last[b.size()];
}

// The long option a misspelt name is nearest to, if it is near enough to be meant.
std::optional<std::string_view> nearest_option(std::span<const option_description> table,
                                               std::string_view typed) {
    std::optional<std::string_view> best;
    std::size_t best_distance = 3;  // two edits at most, and fewer than the name has characters
    for (const option_description& option : table) {
        const std::size_t distance = edit_distance(typed, option.name);
        if (distance < best_distance && distance < typed.size()) {
            best = option.name;
            best_distance = distance;
        }
    }
    return best;
}

// One parse: the table, the program for the hint, and what is found so far.
struct option_parse {
    std::span<const option_description> table;
    std::string_view program;
    parsed_options found;

    bool refuse(std::string problem) {
        found.problem = std::move(problem);
        found.hint = help_hint(program);
        return false;
    }

    // An unknown option, with the long option it is near to as the hint where there is one.
    bool refuse_unknown(std::string_view shown_arg, std::string_view name) {
        refuse("unknown option '" + std::string(shown_arg) + "'");
        if (const auto near = nearest_option(table, name))
            found.hint = "did you mean '--" + std::string(*near) + "'?";
        return false;
    }

    // "--name" or "--name=value": the option it names in full or by an unambiguous
    // abbreviation, as getopt_long takes them. An option that takes a value and has no '='
    // takes the first of next, the arguments after it.
    bool long_option(std::string_view arg, std::span<const char* const>& next) {
        const std::string_view body = arg.substr(2);
        const std::size_t equals = body.find('=');
        const std::string_view typed = body.substr(0, equals);
        std::vector<const option_description*> matches;
        for (const option_description& option : table) {
            if (option.name == typed) {
                matches = {&option};
                break;
            }
            if (!typed.empty() && option.name.starts_with(typed)) matches.push_back(&option);
        }
        // "--=x" is shown whole: cut before its '=', it would look like the "--" that ends options.
        const std::string_view named = typed.empty() ? arg : arg.substr(0, 2 + typed.size());
        if (matches.empty()) return refuse_unknown(shown_name(named), typed);
        if (matches.size() > 1) {
            std::string problem = "option '--" + shown_name(typed) + "' is ambiguous; possibilities:";
            for (const option_description* option : matches)
                problem += " '--" + std::string(option->name) + "'";
            return refuse(problem);
        }
        const option_description& option = *matches[0];
        if (!option.takes_value) {
            if (equals != std::string_view::npos)
                return refuse("option '--" + std::string(option.name) + "' takes no value");
            found.given.push_back({option.kind, {}});
            return true;
        }
        // As getopt_long takes it: without '=', the value is the next argument, whatever it is.
        if (equals != std::string_view::npos) {
            found.given.push_back({option.kind, body.substr(equals + 1)});
            return true;
        }
        if (next.empty()) return refuse("option '--" + std::string(option.name) + "' needs a value");
        found.given.push_back({option.kind, next.front()});
        next = next.subspan(1);
        return true;
    }

    // "-v", or short options bundled as getopt takes them: "-vh" is "-v -h". An argument whose
    // first letter is no option is shown whole, as "-strict" is more likely a long one misspelt.
    bool short_options(std::string_view arg) {
        for (std::size_t at = 1; at < arg.size(); ++at) {
            const auto option = std::find_if(table.begin(), table.end(), [&](const option_description& o) {
                return o.letter != '\0' && o.letter == arg[at];
            });
            if (option == table.end()) {
                if (at == 1) return refuse_unknown(shown_name(arg), arg.substr(1));
                return refuse("unknown option '-" + shown_name(arg.substr(at, 1)) + "' in '" +
                              shown_name(arg) + "'");
            }
            found.given.push_back({option->kind, {}});
        }
        return true;
    }
};

}  // namespace

parsed_options parse_options(std::span<const option_description> table, std::span<const char* const> args,
                             std::string_view program) {
    option_parse parse{table, program, {}};
    bool options_end = false;
    while (!args.empty()) {
        const std::string_view arg = args.front();
        args = args.subspan(1);
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            parse.found.names.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (!(arg.starts_with("--") ? parse.long_option(arg, args) : parse.short_options(arg))) {
            break;
        }
    }
    return std::move(parse.found);
}

std::string help_hint(std::string_view program) { return "try '" + std::string(program) + " --help'"; }

std::string usage_problem(std::string_view problem, std::string_view hint) {
    std::string line(problem);
    line.append("; ").append(hint);
    return line;
}

std::string file_names_problem(const std::vector<std::string_view>& names, std::size_t most,
                               std::string_view missing) {
    if (names.empty()) return std::string(missing);
    if (names.size() > most) return "extra operand '" + shown_name(names[most]) + "'";
    return {};
}

}  // namespace ihex2sim
