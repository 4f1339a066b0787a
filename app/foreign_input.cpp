/*
 * Reads the first bytes of an input and, where they show another kind of file, turns that kind
 * into a one-line failure, often with a command or hint that helps. read_input_start fills the
 * front of the caller's block; the caller then passes those bytes to one of the two refuse
 * functions, which classify them, look up a reason and let refused build the result. An empty
 * reason means that the input is accepted. The bytes stay in the block, so started_source can hand
 * them on without reading them again.
 */
#include "app/foreign_input.hpp"

#include <algorithm>

#include "records/input_kind.hpp"

namespace ihex2sim {
namespace {

constexpr std::string_view standard_input = "(standard input)";

// ASCII letters compared without case, as a case-insensitive file system compares names.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The name with its extension replaced, for the file a hint makes: fw.s19 gives fw.hex.
std::string sibling_name(const input_file& input, std::string_view extension) {
    if (input.name == standard_input) return "FILE" + std::string(extension);
    std::string name = input.name;
    const std::size_t folder = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    // A dot counts only after the last separator: out.d/fw has no extension and becomes
    // out.d/fw.hex, not out.hex.
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) name.resize(dot);
    // Never the input itself, also where the file system ignores case (FW.HEX).
    if (same_ignoring_case(name + std::string(extension), input.name)) name += "-intel";
    return command_word(name + std::string(extension), "FILE" + std::string(extension));
}

std::string hex_refusal(const input_file& input, input_kind kind, std::string_view sim_hint) {
    const std::string source = input.name == standard_input ? "FILE" : command_word(input.name, "FILE");
    switch (kind) {
        case input_kind::motorola:
            return "is a Motorola S-record file, not Intel HEX; convert it to Intel HEX first (for example "
                   "srec_cat " +
                   source + " -motorola -o " + sibling_name(input, ".hex") + " -intel)";
        case input_kind::elf:
            return "is an ELF file, not Intel HEX; make Intel HEX from it with objcopy -O ihex " + source +
                   " " + sibling_name(input, ".hex");
        case input_kind::sim: return "is a SIM file; " + std::string(sim_hint);
        case input_kind::utf16:
        case input_kind::utf32:
            return std::string("is ") + (kind == input_kind::utf16 ? "UTF-16" : "UTF-32") +
                   " text, not Intel HEX; save it as ASCII (or UTF-8) text";
        case input_kind::binary:
            return "is binary data, not Intel HEX text; for a raw memory image make Intel HEX with objcopy "
                   "-I "
                   "binary -O ihex " +
                   source + " " + sibling_name(input, ".hex");
        // These kinds give no reason, so the input goes on to the conversion. With no default, a
        // compiler can warn when a new kind is not handled here.
        case input_kind::as_expected:
        case input_kind::intel_hex:
        case input_kind::text: break;
    }
    return "";
}

std::string sim_refusal(input_kind kind, std::string_view hex_hint) {
    switch (kind) {
        case input_kind::intel_hex: return "is an Intel HEX file, not a SIM file; " + std::string(hex_hint);
        case input_kind::elf: return "is an ELF file, not a SIM file";
        case input_kind::text: return "is a text file, not a SIM file (a SIM file starts with the byte 00)";
        default: return "";
    }
}

run_result refused(const input_file& input, const std::string& reason) {
    // A default run_result has ok set, so an empty reason lets the run continue.
    if (reason.empty()) return {};
    return failure(shown_name(input.name) + ": " + reason);
}

}  // namespace

input_start read_input_start(const input_file& input, std::span<char> block) {
    const std::span<char> start = block.first(std::min(block.size(), input_start_size));
    std::size_t size = 0;
    // One read may return only a few bytes, as from a pipe, so each is added after the last until
    // the kind can be decided.
    while (!input_start_complete({start.data(), size})) {
        const read_result got = read_input(input, start.subspan(size));
        if (got.error != 0) return {system_failure(input.name, "cannot read", got.error), size};
        // The input ended early; a short or empty start is no failure here.
        if (got.size == 0) break;
        size += got.size;
    }
    return {{}, size};
}

run_result refuse_foreign_hex_input(const input_file& input, std::string_view start,
                                    std::string_view sim_hint) {
    return refused(input, hex_refusal(input, classify_hex_input(start), sim_hint));
}

run_result refuse_foreign_sim_input(const input_file& input, std::string_view start,
                                    std::string_view hex_hint) {
    return refused(input, sim_refusal(classify_sim_input(start), hex_hint));
}

}  // namespace ihex2sim
