// Pieces that the POSIX side of the platform boundary shares between its files.
#pragma once

#include <sys/stat.h>

#include "app/platform.hpp"

namespace ihex2sim {

inline file_identity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            S_ISREG(status.st_mode)};
}

}  // namespace ihex2sim
