#include "app/output_naming.hpp"

namespace ihex2sim {
namespace {

std::string with_extension(std::string_view fname, std::string_view extension) {
    // Both separators count on every platform: names written on DOS keep working here.
    const std::size_t name_start = fname.find_last_of("/\\") + 1;  // npos + 1 is 0
    std::string fnameout(fname);
    // The last '.' decides, so that fw-v1.2.hex keeps its version; a '.' that starts the file
    // name (.hidden.hex) starts no extension.
    const std::size_t ptr = fnameout.find_last_of('.');
    if (ptr == std::string::npos || ptr <= name_start) return fnameout + "." + std::string(extension);
    fnameout.resize(ptr + 1);
    return fnameout + std::string(extension);
}

}  // namespace

std::string derive_sim_name(std::string_view fname) { return with_extension(fname, "sim"); }

std::string derive_hex_name(std::string_view fname) { return with_extension(fname, "hex"); }

}  // namespace ihex2sim
