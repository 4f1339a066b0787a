// A file's rights beside its mode, as the kernel keeps them: the ACL attributes, read and
// given as the bytes it stores, and what a new file gets from its directory's default ACL or
// the umask, worked out as the kernel works it out. inherited_rights is pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/diagnostics.hpp"
#include "app/system/replaced_output.hpp"

namespace ihex2sim {

inline constexpr const char* access_acl = "system.posix_acl_access";
inline constexpr const char* default_acl = "system.posix_acl_default";

// An attribute's bytes: empty where the file has none (or its file system no ACLs), or the error.
struct attribute_bytes {
    std::string bytes;
    int error = 0;
};

// Through an open descriptor; through procfs for an O_PATH one, which fgetxattr does not take.
attribute_bytes attribute_of(int file, const char* attribute);
attribute_bytes attribute_through_proc(int file, const char* attribute);

struct file_rights {
    std::string acl;  // the access ACL's bytes; empty: none
    std::uint32_t mode = 0;
};

// A new file's access ACL from its directory's default ACL (its bytes: a 4-byte header, then
// entries of 8 bytes, tag and permissions little-endian whatever the machine) and the mode
// asked for: the owner's, the mask's (or the group's where there is no mask) and the others'
// entries limited by the mode's bits, and the mode those entries give.
file_rights inherited_rights(std::string_view default_acl_bytes, std::uint32_t mode);

// What a new file made with mode 0666 in the directory gets: what its default ACL gives, or
// 0666 less the umask; or the error of reading that ACL.
struct new_file_rights {
    file_rights rights;
    int error = 0;
};
new_file_rights new_file_rights_in(int directory);

// Gives the temporary file what it keeps from the replaced file, or a new file's mode.
run_result give_final_attributes(const output_file& output);

}  // namespace ihex2sim
