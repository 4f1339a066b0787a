// The pure parts of the Linux output's rules, as tables: a new file's ACL from its directory's
// default ACL and a mode, the sticky shared directory's rule, a user namespace's id map, and
// what the kernel will not rename over or into. They need no root and no file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/system/linux/file_rights.hpp"
#include "app/system/linux/replace_rules.hpp"
#include "tests/support/case_table.hpp"

namespace ihex2sim::testing {
namespace {

// ACL entries as the kernel stores them: tag, permissions, id.
struct acl_entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

constexpr std::uint16_t user_obj = 0x01, named_user = 0x02, group_obj = 0x04, mask = 0x10, other = 0x20;
constexpr std::uint32_t no_id = 0xFFFFFFFF;

// The bytes of an ACL: version 2, then each entry little-endian.
std::string acl_bytes(const std::vector<acl_entry>& entries) {
    std::string bytes{'\x02', '\0', '\0', '\0'};
    for (const acl_entry& entry : entries) {
        for (int shift = 0; shift < 16; shift += 8) bytes += static_cast<char>(entry.tag >> shift);
        for (int shift = 0; shift < 16; shift += 8) bytes += static_cast<char>(entry.permissions >> shift);
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(entry.id >> shift);
    }
    return bytes;
}

struct inherit_case : named_case {
    std::vector<acl_entry> directory_default;
    std::uint32_t mode;
    std::vector<acl_entry> expected;
    std::uint32_t expected_mode;
};

class inherited_acl : public ::testing::TestWithParam<inherit_case> {};

TEST_P(inherited_acl, is_masked_by_the_mode_as_the_kernel_masks_it) {
    const inherit_case& c = GetParam();
    const file_rights rights = inherited_rights(acl_bytes(c.directory_default), c.mode);
    EXPECT_EQ(rights.acl, acl_bytes(c.expected));
    EXPECT_EQ(rights.mode, c.expected_mode);
}

INSTANTIATE_TEST_SUITE_P(
    output_rules, inherited_acl,
    ::testing::Values(
        // Without a mask the group's entry takes the mode's group bits.
        inherit_case{{"no_mask"},
                     {{user_obj, 7, no_id}, {group_obj, 5, no_id}, {other, 5, no_id}},
                     0666,
                     {{user_obj, 6, no_id}, {group_obj, 4, no_id}, {other, 4, no_id}},
                     0644},
        // With a mask the mask takes them; the group's and named users' entries stay.
        inherit_case{{"mask_and_a_named_user"},
                     {{user_obj, 7, no_id},
                      {named_user, 6, 65534},
                      {group_obj, 5, no_id},
                      {mask, 7, no_id},
                      {other, 0, no_id}},
                     0666,
                     {{user_obj, 6, no_id},
                      {named_user, 6, 65534},
                      {group_obj, 5, no_id},
                      {mask, 6, no_id},
                      {other, 0, no_id}},
                     0660},
        inherit_case{{"mode_0640"},
                     {{user_obj, 7, no_id}, {group_obj, 7, no_id}, {other, 7, no_id}},
                     0640,
                     {{user_obj, 6, no_id}, {group_obj, 4, no_id}, {other, 0, no_id}},
                     0640},
        inherit_case{{"mode_0000"},
                     {{user_obj, 7, no_id}, {group_obj, 7, no_id}, {mask, 7, no_id}, {other, 7, no_id}},
                     0,
                     {{user_obj, 0, no_id}, {group_obj, 7, no_id}, {mask, 0, no_id}, {other, 0, no_id}},
                     0}),
    case_name<inherit_case>);

// In a sticky directory anyone may write to, only the caller's own file and the directory
// owner's are used; anywhere else every file is.
TEST(output_rules, a_shared_directory_allows_only_the_callers_and_its_owners_files) {
    struct shared_case {
        std::string name;
        std::uint32_t directory_mode, directory_owner, file_owner, caller;
        bool allowed;
    };
    const shared_case cases[] = {
        {"root_over_another_users_file", S_IFDIR | 01777, 0, 1000, 0, false},
        {"a_user_over_another_users_file", S_IFDIR | 01777, 0, 1000, 2000, false},
        {"in_a_users_shared_directory", S_IFDIR | 01777, 1000, 2000, 0, false},
        {"the_callers_own_file", S_IFDIR | 01777, 0, 1000, 1000, true},
        {"the_directory_owners_file", S_IFDIR | 01777, 1000, 1000, 0, true},
        {"not_sticky", S_IFDIR | 0777, 0, 1000, 0, true},
        {"sticky_but_not_writable_by_all", S_IFDIR | 01775, 0, 1000, 0, true},
    };
    for (const shared_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shared_directory_allows(c.directory_mode, c.directory_owner, c.file_owner, c.caller),
                  c.allowed);
    }
}

TEST(output_rules, an_id_map_maps_what_one_of_its_lines_covers) {
    struct map_case {
        std::string name;
        std::string map;
        std::uint32_t id;
        bool mapped;
    };
    const map_case cases[] = {
        {"the_initial_namespace", "         0          0 4294967295\n", 65534, true},
        {"one_id", "         0       1000          1\n", 65534, false},
        {"a_second_line", "0 1000 1\n1 100000 65536\n", 65534, true},
        {"just_past_a_line", "0 1000 65534\n", 65534, false},
        {"at_a_lines_start", "65534 65534 1\n", 65534, true},
        {"empty", "", 65534, false},
        {"not_numbers", "x y z\n", 65534, false},
    };
    for (const map_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(id_in_map(c.id, c.map), c.mapped);
    }
}

TEST(output_rules, what_the_kernel_will_not_rename_over_or_into_is_named) {
    struct obstacle_case {
        std::string name;
        std::uint64_t directory;
        std::optional<std::uint64_t> file;  // none: a new file
        std::optional<refusal> expected;
    };
    const obstacle_case cases[] = {
        {"a_new_file", 0, std::nullopt, std::nullopt},
        {"a_replaced_file", 0, 0, std::nullopt},
        {"new_in_an_immutable_directory", STATX_ATTR_IMMUTABLE, std::nullopt,
         refusal::directory_immutable_create},
        {"replaced_in_an_immutable_directory", STATX_ATTR_IMMUTABLE, 0, refusal::directory_immutable_replace},
        // A new file takes its name in an append-only directory without a rename.
        {"new_in_an_append_only_directory", STATX_ATTR_APPEND, std::nullopt, std::nullopt},
        {"replaced_in_an_append_only_directory", STATX_ATTR_APPEND, 0,
         refusal::directory_append_only_replace},
        {"an_immutable_file", 0, STATX_ATTR_IMMUTABLE, refusal::file_immutable},
        {"an_append_only_file", 0, STATX_ATTR_APPEND, refusal::file_append_only},
        {"a_mount_point", 0, STATX_ATTR_MOUNT_ROOT, refusal::file_mount_point},
        {"the_directory_first", STATX_ATTR_IMMUTABLE, STATX_ATTR_APPEND,
         refusal::directory_immutable_replace},
    };
    for (const obstacle_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rename_obstacle(c.directory, c.file), c.expected);
    }
}

}  // namespace
}  // namespace ihex2sim::testing
