#include "app/system/standard_text.hpp"

#include <cstdio>

#include "app/system/platform.hpp"

namespace ihex2sim {

run_result print_text(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const int error = last_stream_error();
    // Flushed first: the Windows C library's fclose does not report a closed stream's lost bytes.
    if (std::fflush(stdout) != 0 || std::fclose(stdout) != 0)
        return system_failure("(standard output)", "cannot write", last_stream_error());
    if (!written) return system_failure("(standard output)", "cannot write", error);
    return {};
}

}  // namespace ihex2sim
