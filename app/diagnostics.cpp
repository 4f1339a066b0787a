#include "app/diagnostics.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "app/system/platform.hpp"

namespace ihex2sim {

namespace {

void append_escaped(std::string& shown, unsigned char byte) {
    if (byte == '\n') {
        shown += "\\n";
    } else if (byte == '\t') {
        shown += "\\t";
    } else {
        std::array<char, 5> escaped{};
        std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
        shown += escaped.data();
    }
}

// The range the second byte of a sequence may take after its lead: narrower after E0, ED, F0
// and F4, which rules out overlong forms, surrogates and code points past U+10FFFF.
std::pair<unsigned char, unsigned char> second_byte_range(unsigned char lead) {
    switch (lead) {
        case 0xE0: return {0xA0, 0xBF};
        case 0xED: return {0x80, 0x9F};
        case 0xF0: return {0x90, 0xBF};
        case 0xF4: return {0x80, 0x8F};
        default: return {0x80, 0xBF};
    }
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t utf8_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if (lead >= 0xC2 && lead < 0xE0)
        length = 2;
    else if (lead >= 0xE0 && lead < 0xF0)
        length = 3;
    else if (lead >= 0xF0 && lead < 0xF5)
        length = 4;
    if (length == 0 || length > text.size()) return 0;
    if (length == 1) return 1;
    const auto [low, high] = second_byte_range(lead);
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    return length;
}

// The line and paragraph separators (U+2028, U+2029) and the bidirectional embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069): shown raw, they break a
// message's line or reorder what follows them.
bool is_layout_control(std::string_view character) {
    if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xE2) return false;
    const auto second = static_cast<unsigned char>(character[1]);
    const auto third = static_cast<unsigned char>(character[2]);
    return (second == 0x80 && third >= 0xA8 && third <= 0xAE) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// C0 controls, DEL, the C1 controls (U+0080 to U+009F, which some terminals obey too) and the
// separators and bidirectional controls.
bool is_control(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
    if (character.size() == 3) return is_layout_control(character);
    return lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// The name with control characters and bytes that are not UTF-8 as \n, \t or \xNN, and each
// character of `backslashed` (single bytes) after a backslash.
std::string escaped(std::string_view name, std::string_view backslashed) {
    std::string shown;
    shown.reserve(name.size());
    while (!name.empty()) {
        const std::size_t length = utf8_length(name);
        const std::string_view character = name.substr(0, length == 0 ? 1 : length);
        if (length == 1 && backslashed.find(character[0]) != std::string_view::npos) {
            shown += '\\';
            shown += character;
        } else if (length != 0 && !is_control(character)) {
            shown += character;
        } else {
            for (const char byte : character) append_escaped(shown, static_cast<unsigned char>(byte));
        }
        name.remove_prefix(character.size());
    }
    return shown;
}

}  // namespace

std::string shown_name(std::string_view name) { return escaped(name, ""); }

namespace {

bool is_alphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters that no shell of the kind reads specially in a word.
bool only_safe_characters(std::string_view name, shell kind) {
    const std::string_view safe = kind == shell::posix ? "-_./+,:@%=" : "-_./\\:";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return is_alphanumeric(c) || safe.find(c) != std::string_view::npos;
    });
}

// Each of `quotes` (UTF-8 sequences) in name written as `instead`.
std::string replaced(std::string_view name, std::initializer_list<std::string_view> quotes,
                     std::string_view instead) {
    std::string out;
    while (!name.empty()) {
        const auto quote = std::find_if(quotes.begin(), quotes.end(),
                                        [&](std::string_view q) { return name.starts_with(q); });
        if (quote != quotes.end()) {
            out += instead;
            name.remove_prefix(quote->size());
        } else {
            out += name.front();
            name.remove_prefix(1);
        }
    }
    return out;
}

// PowerShell takes the typographic quotes as its own: U+2018-U+201B single, U+201C-U+201E double.
constexpr std::string_view left_single = "\u2018", right_single = "\u2019", low_single = "\u201A",
                           reversed_single = "\u201B";
constexpr std::string_view left_double = "\u201C", right_double = "\u201D", low_double = "\u201E";

bool holds_any(std::string_view name, std::initializer_list<std::string_view> sequences) {
    return std::any_of(sequences.begin(), sequences.end(), [&](std::string_view sequence) {
        return name.find(sequence) != std::string_view::npos;
    });
}

std::string enclosed(char quote, std::string_view body) {
    std::string out(1, quote);
    out += body;
    out += quote;
    return out;
}

// bash's $'...' form of a name that holds control characters or bytes that are not UTF-8: each
// such byte as \n, \t or \xHH, so that the word stays on one line and still names the very
// file. bash, zsh and ksh read it (a plain POSIX sh such as dash does not, and has no one-line
// form for such a name).
std::string dollar_quoted(std::string_view name) {
    return "$'" + std::string(name.starts_with('-') ? "./" : "") + escaped(name, "\\'") + "'";
}

}  // namespace

std::string shell_word(std::string_view name, shell kind) {
    std::string word = shown_name(name);
    if (kind == shell::posix && word != name) return dollar_quoted(name);
    if (word.starts_with('-')) word.insert(0, kind == shell::posix ? "./" : ".\\");
    if (only_safe_characters(word, kind)) return word;
    switch (kind) {
        case shell::posix: return enclosed('\'', replaced(word, {"'"}, "'\\''"));
        case shell::powershell:
            return enclosed(
                '\'', replaced(word, {"'", left_single, right_single, low_single, reversed_single}, "''"));
        case shell::cmd: break;
    }
    return word.find_first_of("%!\"") == std::string::npos ? enclosed('"', word) : std::string();
}

std::string command_word(std::string_view name, std::string_view placeholder) {
    if (!windows_shells) return shell_word(name, shell::posix);
    // Double quotes that cmd reads literally, where PowerShell expands nothing either.
    const std::string word = shell_word(name, shell::cmd);
    const bool powershell_expands =
        word.starts_with('"') && holds_any(word, {"$", "`", left_double, right_double, low_double});
    return word.empty() || powershell_expands ? std::string(placeholder) : word;
}

std::string each_file_command(std::string_view program, std::string_view options, std::string_view pattern) {
    const std::string named = shown_name(program);
    const std::string command = (only_safe_characters(named, shell::cmd) ? named : std::string("ihex2sim")) +
                                " " + std::string(options) + "-- ";  // "--": a file named -x.hex is no option
    if (!windows_shells) {
        // The wildcard stays outside the quotes, so that the shell expands it.
        std::string set = pattern.starts_with('*') ? std::string("*") : std::string();
        set += shell_word(pattern.substr(set.size()), shell::posix);
        return "for f in " + set + "; do " + command + "\"$f\"; done";
    }
    const std::string powershell = "Get-ChildItem " + shell_word(pattern, shell::powershell) +
                                   " | ForEach-Object { " + command + "$_.FullName }";
    std::string set = shell_word(pattern, shell::cmd);
    if (set.empty()) return "in PowerShell " + powershell;
    if (!set.starts_with('"')) set = enclosed('"', set);
    return "for %f in (" + set + ") do " + command + "\"%~f\", or in PowerShell " + powershell;
}

run_result system_failure(std::string_view file, std::string_view what, int error) {
    return failure(shown_name(file) + ": " + std::string(what) + ": " + error_text(error));
}

std::string diagnostic_line(std::string_view message) { return diagnostic_line("ihex2sim", message); }

std::string diagnostic_line(std::string_view program, std::string_view message) {
    return std::string(program) + ": " + std::string(message) + "\n";
}

}  // namespace ihex2sim
