#include <windows.h>

#include "app/system/standard_streams.hpp"

namespace ihex2sim {
namespace {

bool is_closed(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

}  // namespace

// Handles are not numbers that a new file could take: a closed stream is only noted.
standard_streams claim_standard_streams() {
    return {is_closed(STD_INPUT_HANDLE), is_closed(STD_OUTPUT_HANDLE)};
}

}  // namespace ihex2sim
