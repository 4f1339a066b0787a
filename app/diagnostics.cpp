#include "app/diagnostics.hpp"

#include <array>
#include <cstdio>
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

}  // namespace

std::string shown_name(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    while (!name.empty()) {
        const std::size_t length = utf8_length(name);
        const std::string_view character = name.substr(0, length == 0 ? 1 : length);
        if (length != 0 && !is_control(character))
            shown += character;
        else
            for (const char byte : character) append_escaped(shown, static_cast<unsigned char>(byte));
        name.remove_prefix(character.size());
    }
    return shown;
}

std::string each_file_command(std::string_view program, std::string_view options, std::string_view pattern) {
    const std::string command = shown_name(program) + " " + std::string(options);
    const std::string set = shown_name(pattern);
    if (!windows_shells) return "for f in " + set + "; do " + command + "\"$f\"; done";
    return "for %f in (\"" + set + "\") do " + command + "\"%~f\", or in PowerShell Get-ChildItem \"" + set +
           "\" | ForEach-Object { " + command + "$_.FullName }";
}

run_result system_failure(std::string_view file, std::string_view what, int error) {
    return failure(shown_name(file) + ": " + std::string(what) + ": " + error_text(error));
}

std::string diagnostic_line(std::string_view message) { return diagnostic_line("ihex2sim", message); }

std::string diagnostic_line(std::string_view program, std::string_view message) {
    return std::string(program) + ": " + std::string(message) + "\n";
}

}  // namespace ihex2sim
