#include "app/diagnostics.hpp"

#include <array>
#include <cstdio>

#include "app/platform.hpp"

namespace ihex2sim {

std::string shown_name(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
            shown += escaped.data();
        }
    }
    return shown;
}

run_result system_failure(std::string_view file, std::string_view what, int error) {
    return failure(shown_name(file) + ": " + std::string(what) + ": " + error_text(error));
}

std::string diagnostic_line(std::string_view message) { return "ihex2sim: " + std::string(message) + "\n"; }

}  // namespace ihex2sim
