/*
 * Works out and applies an output file's rights. For a new file, new_file_rights_in reads the
 * directory's default ACL and has inherited_rights narrow it to the mode, or uses the umask when
 * there is none. On the open output, give_final_attributes then sets owner, ACL and mode in that
 * order.
 */
#include "app/system/linux/file_rights.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "app/system/linux/linux_files.hpp"
#include "app/system/replaced_output_steps.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t largest_attribute = 65536;  // the kernel's largest attribute value

// Call it straight after the system call that gave size: a negative size is explained by errno,
// which any later call may overwrite.
attribute_bytes attribute_read(ssize_t size, const std::array<char, largest_attribute>& buffer) {
    if (size >= 0) return {std::string(buffer.data(), static_cast<std::size_t>(size)), 0};
    // Without ACL support on the file system, or without an ACL: the mode bits alone.
    if (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS) return {};
    return {{}, errno};
}

}  // namespace

attribute_bytes attribute_of(int file, const char* attribute) {
    std::array<char, largest_attribute> buffer{};
    return attribute_read(fgetxattr(file, attribute, buffer.data(), buffer.size()), buffer);
}

attribute_bytes attribute_through_proc(int file, const char* attribute) {
    std::array<char, largest_attribute> buffer{};
    return attribute_read(getxattr(descriptor_path(file).c_str(), attribute, buffer.data(), buffer.size()),
                          buffer);
}

file_rights inherited_rights(std::string_view default_acl_bytes, std::uint32_t mode) {
    constexpr unsigned user_obj = 0x01, group_obj = 0x04, mask = 0x10, other = 0x20;
    file_rights rights{std::string(default_acl_bytes), 0};
    std::string& acl = rights.acl;
    bool has_mask = false;
    // Found in a pass of its own, because the mask decides how the group entry is treated and may
    // come after it.
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8)
        has_mask |= static_cast<unsigned char>(acl[at]) == mask;
    // Asked for 0666, entries user 7, group 5, mask 7, other 5 become 6, 5, 6, 4 and the mode
    // 0664: with a mask present the group entry stays as it is.
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const unsigned tag = static_cast<unsigned char>(acl[at]);
        const int shift = tag == user_obj                        ? 6
                          : tag == other                         ? 0
                          : tag == (has_mask ? mask : group_obj) ? 3
                                                                 : -1;
        if (shift < 0) continue;
        const std::uint32_t kept = static_cast<unsigned char>(acl[at + 2]) & (mode >> shift) & 7u;
        acl[at + 2] = static_cast<char>(kept);
        rights.mode |= kept << shift;
    }
    return rights;
}

new_file_rights new_file_rights_in(int directory) {
    // Opened anew for reading, as fgetxattr refuses an O_PATH handle.
    const owned_handle readable =
        owned_handle::adopt(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const attribute_bytes inherited =
        readable.is_open() ? attribute_of(readable.get(), default_acl) : attribute_bytes{};
    if (inherited.error != 0) return {{}, inherited.error};
    if (!inherited.bytes.empty()) return {inherited_rights(inherited.bytes, 0666), 0};
    // The umask can be read only by setting it, so it is put back at once; 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return {{{}, 0666 & ~mask}, 0};
}

// A write, and a change of owner, clear the set-user-ID and set-group-ID bits: the mode comes
// last.
run_result give_final_attributes(const output_file& output) {
    // An ordinary user may not give a file away but may set a group they belong to, so the second
    // call leaves the owner alone and tries the group.
    if (output.place.final_owner &&
        fchown(output.handle.get(), output.place.owner, output.place.group) != 0 &&
        fchown(output.handle.get(), static_cast<uid_t>(-1), output.place.group) != 0) {
        // Not permitted: the new file is the user's own, as any file they create.
    }
    if (!output.place.final_acl.empty() &&
        fsetxattr(output.handle.get(), access_acl, output.place.final_acl.data(),
                  output.place.final_acl.size(), 0) != 0 &&
        errno != ENOTSUP)
        return refusal_failure(output.name, refusal::no_access_rights, errno);
    // A replaced file without an ACL gets none: not what the directory's default ACL gave the
    // temporary file.
    if (output.place.final_owner && output.place.final_acl.empty() &&
        fremovexattr(output.handle.get(), access_acl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return refusal_failure(output.name, refusal::no_access_rights, errno);
    // On a file with an ACL, the group bits given here also set its mask entry.
    if (output.place.final_mode && fchmod(output.handle.get(), *output.place.final_mode) != 0)
        return refusal_failure(output.name, refusal::no_mode, errno);
    return {};
}

}  // namespace ihex2sim
