#include "app/output_naming.hpp"

#include <array>
#include <cstdio>

#include "app/diagnostics.hpp"

namespace ihex2sim {
namespace {

// The separators of the names that --split makes files from: '\\' is an ordinary character
// of a file name on Linux, as single-file mode writes it.
#if defined(_WIN32)
constexpr std::string_view split_separators = "/\\";
#else
constexpr std::string_view split_separators = "/";
#endif

// Where the extension's '.' stands in fname, or npos where its file name has none, the file
// name starting after the last of separators. The derived names count both on every platform:
// names written on DOS keep working there. The last '.' decides, so that fw-v1.2.hex keeps its
// version; a '.' that starts the file name (.hidden.hex) starts no extension.
std::size_t extension_dot(std::string_view fname, std::string_view separators = "/\\") {
    const std::size_t name_start = fname.find_last_of(separators) + 1;  // npos + 1 is 0
    const std::size_t ptr = fname.find_last_of('.');
    return ptr == std::string_view::npos || ptr <= name_start ? std::string_view::npos : ptr;
}

std::string with_extension(std::string_view fname, std::string_view extension) {
    std::string fnameout(fname.substr(0, extension_dot(fname)));  // npos: all of it
    fnameout += '.';
    fnameout += extension;
    return fnameout;
}

}  // namespace

std::string derive_sim_name(std::string_view fname) { return with_extension(fname, "sim"); }

std::string derive_hex_name(std::string_view fname) { return with_extension(fname, "hex"); }

std::string window_file_name(std::string_view simname, std::uint32_t window) {
    std::array<char, 16> tag{};
    std::snprintf(tag.data(), tag.size(), "-%08X", static_cast<unsigned>(window));
    const std::size_t ptr = extension_dot(simname, split_separators);
    if (ptr == std::string_view::npos) return std::string(simname) + tag.data();
    return std::string(simname.substr(0, ptr)) + tag.data() + std::string(simname.substr(ptr));
}

bool ends_as_directory(std::string_view name) {
    const std::string_view last = name.substr(name.find_last_of(split_separators) + 1);  // npos + 1 is 0
    return last.empty() || last == "." || last == "..";
}

std::string each_file_hint(std::string_view program, std::string_view options, std::string_view input,
                           std::string_view output) {
    const std::size_t a = extension_dot(input);
    const std::size_t b = extension_dot(output);
    if (a == std::string_view::npos || b == std::string_view::npos || input.substr(a) != output.substr(b))
        return "";
    std::string pattern = "*";
    pattern += input.substr(a);
    return each_file_command(program, options, pattern);
}

}  // namespace ihex2sim
