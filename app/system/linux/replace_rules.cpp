#include "app/system/linux/replace_rules.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>

namespace ihex2sim {
namespace {

constexpr std::uint32_t overflow_id = 65534;  // what the kernel shows for an id a namespace does not map

// Whether the process has the capability in its own user namespace.
bool has_capability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    return syscall(SYS_capget, &header, data.data()) == 0 &&
           (data[static_cast<std::size_t>(capability) / 32].effective & (1u << (capability % 32))) != 0;
}

// Without procfs to read the map from: whether the kernel takes the id as one of this
// namespace's, by making it the file-system id for a moment (an id it does not map leaves the
// old one). The old one is back before any file is looked at.
bool mapped_by_trying(std::uint32_t id, bool user_id) {
    const auto unset = static_cast<std::uint32_t>(-1);  // changes nothing, and tells the id in use
    const int before = user_id ? setfsuid(id) : setfsgid(id);
    const bool mapped = static_cast<std::uint32_t>(user_id ? setfsuid(unset) : setfsgid(unset)) == id;
    if (user_id)
        setfsuid(static_cast<uid_t>(before));
    else
        setfsgid(static_cast<gid_t>(before));
    return mapped;
}

// Whether the process's user namespace maps the id: any id but the overflow id is; the overflow
// id only where a line of the map covers it. Without procfs, the kernel is asked.
bool id_mapped(std::uint32_t id, const char* map, bool user_id) {
    if (id != overflow_id) return true;
    std::FILE* lines = std::fopen(map, "re");
    if (lines == nullptr) return mapped_by_trying(id, user_id);
    std::array<char, 16384> text{};  // 340 lines at most, as the kernel allows
    const std::size_t size = std::fread(text.data(), 1, text.size(), lines);
    std::fclose(lines);
    return id_in_map(id, {text.data(), size});
}

}  // namespace

bool shared_directory_allows(std::uint32_t directory_mode, std::uint32_t directory_owner,
                             std::uint32_t file_owner, std::uint32_t caller) {
    const bool shared = (directory_mode & S_ISVTX) != 0 && (directory_mode & S_IWOTH) != 0;
    return !shared || file_owner == caller || file_owner == directory_owner;
}

bool owned_here(const struct stat& file, int directory) {
    struct stat holder {};
    return fstat(directory, &holder) == 0 &&
           shared_directory_allows(holder.st_mode, holder.st_uid, file.st_uid, geteuid());
}

bool id_in_map(std::uint32_t id, std::string_view map) {
    // The numbers, three to a line; a line that does not read as three ends the map.
    std::array<unsigned long, 3> line{};
    std::size_t filled = 0;
    const char* at = map.data();
    const char* const end = map.data() + map.size();
    for (;;) {
        while (at != end && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
        if (at == end) return false;
        const auto [next, error] = std::from_chars(at, end, line[filled]);
        if (error != std::errc()) return false;
        at = next;
        if (++filled < line.size()) continue;
        filled = 0;
        const auto [inside, outside, count] = line;
        static_cast<void>(outside);
        if (id >= inside && id - inside < count) return true;
    }
}

bool may_replace(const struct stat& existing, int directory) {
    struct stat holder {};
    if (fstat(directory, &holder) != 0 || (holder.st_mode & S_ISVTX) == 0) return true;
    if (existing.st_uid == geteuid() || holder.st_uid == geteuid()) return true;
    return has_capability(CAP_FOWNER) && id_mapped(existing.st_uid, "/proc/self/uid_map", true) &&
           id_mapped(existing.st_gid, "/proc/self/gid_map", false);
}

std::uint64_t attributes_of(int descriptor) {
    struct statx found {};
    return statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &found) == 0 ? found.stx_attributes : 0;
}

std::optional<refusal> rename_obstacle(std::uint64_t directory, std::optional<std::uint64_t> file) {
    if ((directory & STATX_ATTR_IMMUTABLE) != 0)
        return file ? refusal::directory_immutable_replace : refusal::directory_immutable_create;
    if (!file) return std::nullopt;
    if ((directory & STATX_ATTR_APPEND) != 0) return refusal::directory_append_only_replace;
    if ((*file & STATX_ATTR_IMMUTABLE) != 0) return refusal::file_immutable;
    if ((*file & STATX_ATTR_APPEND) != 0) return refusal::file_append_only;
    if ((*file & STATX_ATTR_MOUNT_ROOT) != 0) return refusal::file_mount_point;
    return std::nullopt;
}

}  // namespace ihex2sim
