#include "app/output_naming.hpp"

namespace ihex2sim {

std::string derive_sim_name(std::string_view fname) {
    // Both separators count on every platform: names written on DOS keep working here.
    const std::size_t name_start = fname.find_last_of("/\\") + 1;  // npos + 1 is 0
    std::string fnameout(fname);
    // The last '.' decides, so that fw-v1.2.hex keeps its version; a '.' that starts the file
    // name (.hidden.hex) starts no extension.
    const std::size_t ptr = fnameout.find_last_of('.');
    if (ptr == std::string::npos || ptr <= name_start) return fnameout + ".sim";
    fnameout.resize(ptr + 1);
    return fnameout + "sim";
}

}  // namespace ihex2sim
