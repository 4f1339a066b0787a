// Whether a file may be replaced, or one made, where it stands, as the kernel would rule: the
// rules of a sticky directory (who may rename over a file there; whose links, FIFOs and files
// are used in one anyone may write to) and what it will not rename over or into. The rules'
// arithmetic (shared_directory_allows, id_in_map, rename_obstacle) is pure.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/system/replaced_output_steps.hpp"

namespace ihex2sim {

// The kernel's rule for a link (protected_symlinks), FIFO (protected_fifos) or file
// (protected_regular) in a sticky directory that anyone may write to: only its owner's or the
// directory's owner's is used, so that no user can send another's writes elsewhere or keep
// another's output.
bool shared_directory_allows(std::uint32_t directory_mode, std::uint32_t directory_owner,
                             std::uint32_t file_owner, std::uint32_t caller);
bool owned_here(const struct stat& file, int directory);

// Whether a user namespace's map ("inside outside count" lines, as /proc/self/uid_map) maps
// the id.
bool id_in_map(std::uint32_t id, std::string_view map);

// Only the owner of a file or of its directory may rename over it in a sticky directory, or a
// process with CAP_FOWNER over a file whose owner and group its namespace maps (root in a user
// namespace is not root over the files of users it does not map).
bool may_replace(const struct stat& existing, int directory);

// The attributes (STATX_ATTR_*) of an open file or directory, 0 where they cannot be had.
std::uint64_t attributes_of(int descriptor);

// Why the rename into a directory of these attributes, or over a file of these, would fail,
// found before converting: the kernel renames over no append-only or immutable file, removes
// no name from an append-only directory, changes nothing in an immutable one, and renames over
// no mount point. No file: a new one.
std::optional<refusal> rename_obstacle(std::uint64_t directory, std::optional<std::uint64_t> file);

}  // namespace ihex2sim
