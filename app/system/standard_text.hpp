// Text a program writes to standard output: --help, --version and sim2ihex's --list.
#pragma once

#include <string_view>

#include "app/diagnostics.hpp"

namespace ihex2sim {

// Writes text to stdout and closes it; a failed write or close is a failure too.
run_result print_text(std::string_view text);

}  // namespace ihex2sim
