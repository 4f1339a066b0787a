// The Linux SIM path walk, called directly on a tree made for it: what each kind of path leads
// to (a file in a directory, a new name, a device, one of this process's descriptors), or why
// the walk stops. The end-to-end tests show what the program then does with each.
#include "app/system/linux/output_path_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/case_table.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kernel_link_hops = 40;

// A tree of every kind of name the walk meets: a file, a directory, links to them (relative,
// through "..", dangling, in a loop), chains of 40 and 41 links, a FIFO.
class walk_tree {
public:
    walk_tree() : root_(fs::canonical(dir_.path())) {
        write_file(root_ / "file.sim", "SIM");
        fs::create_directory(root_ / "dir");
        fs::create_symlink("file.sim", root_ / "link.sim");
        fs::create_symlink("../file.sim", root_ / "dir" / "up.sim");
        fs::create_symlink("absent.sim", root_ / "dangling.sim");
        fs::create_symlink("dir", root_ / "dir_link");
        fs::create_symlink("loop_b", root_ / "loop_a");
        fs::create_symlink("loop_a", root_ / "loop_b");
        // chain_N leads through 41 - N links to file.sim.
        for (int link = 0; link <= kernel_link_hops; ++link)
            fs::create_symlink(link == kernel_link_hops ? "file.sim" : "chain_" + std::to_string(link + 1),
                               root_ / ("chain_" + std::to_string(link)));
        EXPECT_EQ(mkfifo((root_ / "fifo").c_str(), 0600), 0);
    }
    const fs::path& root() const { return root_; }

private:
    temp_dir dir_;
    fs::path root_;
};

// How many descriptors the process has open, so that a case can show the walk left none.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The directory a target holds open is the one expected.
bool is_directory(int handle, const fs::path& expected) {
    struct stat held {};
    struct stat wanted {};
    return fstat(handle, &held) == 0 && stat(expected.c_str(), &wanted) == 0 &&
           held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino;
}

// A path (under the tree unless absolute), and the target it leads to: a kind, with the name
// in the directory the path ends in ("" for the tree itself), or failed with its error and
// words ({tree} stands for the tree's path).
struct walk_case : named_case {
    std::string path;
    target_kind kind;
    std::string file_name;
    std::string directory;
    int error = 0;
    std::string what;
};

class output_path_walk : public ::testing::TestWithParam<walk_case> {};

// Each case also leaves no descriptor open once its target is gone.
TEST_P(output_path_walk, finds_the_target) {
    const walk_case& c = GetParam();
    const walk_tree tree;
    const std::string path = c.path.front() == '/' ? c.path : (tree.root() / c.path).string();
    const std::size_t open_before = open_descriptors();
    {
        const output_target found = find_output_target(path);
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.error, c.error);
        std::string what = c.what;
        if (const std::size_t at = what.find("{tree}"); at != std::string::npos)
            what.replace(at, 6, tree.root().string());
        EXPECT_EQ(found.what, what);
        if (c.kind == target_kind::new_file || c.kind == target_kind::regular_file ||
            c.kind == target_kind::special_file) {
            EXPECT_EQ(found.name, c.file_name);
            const fs::path directory =
                c.directory.front() == '/' ? fs::path(c.directory) : tree.root() / c.directory;
            EXPECT_TRUE(is_directory(found.directory.get(), directory)) << directory;
        } else if (c.kind == target_kind::directory && !c.directory.empty()) {
            // A path that ends at the directory the walk stands in ("dir/", "dir/."): held.
            EXPECT_TRUE(is_directory(found.directory.get(), tree.root() / c.directory)) << c.directory;
        } else {
            EXPECT_FALSE(found.directory.is_open());
        }
    }
    EXPECT_EQ(open_descriptors(), open_before);
}

INSTANTIATE_TEST_SUITE_P(
    output_path, output_path_walk,
    ::testing::Values(
        walk_case{{"regular_file"}, "file.sim", target_kind::regular_file, "file.sim", "."},
        walk_case{
            {"new_name_in_an_existing_directory"}, "dir/new.sim", target_kind::new_file, "new.sim", "dir"},
        walk_case{{"link_followed_to_its_file"}, "link.sim", target_kind::regular_file, "file.sim", "."},
        walk_case{{"link_through_parent"}, "dir/up.sim", target_kind::regular_file, "file.sim", "."},
        walk_case{
            {"link_to_a_directory_on_the_way"}, "dir_link/new.sim", target_kind::new_file, "new.sim", "dir"},
        walk_case{
            {"dangling_link_names_a_new_file"}, "dangling.sim", target_kind::new_file, "absent.sim", "."},
        walk_case{{"chain_of_40_links"}, "chain_1", target_kind::regular_file, "file.sim", "."},
        walk_case{{"chain_of_41_links"}, "chain_0", target_kind::failed, "", "", ELOOP, "cannot open"},
        walk_case{{"link_loop"}, "loop_a", target_kind::failed, "", "", ELOOP, "cannot open"},
        walk_case{{"fifo"}, "fifo", target_kind::special_file, "fifo", "."},
        walk_case{{"device"}, "/dev/null", target_kind::special_file, "null", "/dev"},
        walk_case{{"directory"}, "dir", target_kind::directory},
        walk_case{{"directory_with_slash"}, "dir_link/", target_kind::directory, "", "dir"},
        walk_case{{"directory_with_dot"}, "dir/.", target_kind::directory, "", "dir"},
        // procfs links to a directory and to a file, which the walk opens O_PATH to look at.
        walk_case{{"proc_link_to_a_directory"}, "/proc/self/cwd", target_kind::directory},
        walk_case{{"proc_link_to_a_file_as_a_directory"},
                  "/proc/self/exe/x.sim",
                  target_kind::failed,
                  "",
                  "",
                  ENOTDIR,
                  "cannot open"},
        walk_case{{"new_name_with_slash"}, "new.sim/", target_kind::failed, "", "", EISDIR, "cannot create"},
        walk_case{
            {"file_as_a_directory"}, "file.sim/x.sim", target_kind::failed, "", "", ENOTDIR, "cannot open"},
        walk_case{{"missing_directory"},
                  "absent/x.sim",
                  target_kind::failed,
                  "",
                  "",
                  ENOENT,
                  "cannot create: no directory {tree}/absent"}),
    case_name<walk_case>);

// /proc/self/fd/N: a descriptor the caller handed on is written where it stands; one the run
// opened itself (close-on-exec) or one not open is none of the caller's.
TEST(output_path_walk_proc, fd_link_of_an_inherited_descriptor_is_that_descriptor) {
    const walk_tree tree;
    const int inherited = open((tree.root() / "file.sim").c_str(), O_WRONLY);
    ASSERT_GE(inherited, 0);
    output_target found = find_output_target("/proc/self/fd/" + std::to_string(inherited));
    EXPECT_EQ(found.kind, target_kind::open_descriptor);
    EXPECT_EQ(found.descriptor.get(), inherited);
    found = {};
    EXPECT_EQ(fcntl(inherited, F_GETFD), 0);  // not the walk's to close
    close(inherited);
}

TEST(output_path_walk_proc, fd_link_of_the_runs_own_or_a_closed_descriptor_is_refused) {
    const walk_tree tree;
    const int own = open((tree.root() / "file.sim").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    output_target found = find_output_target("/dev/fd/" + std::to_string(own));
    EXPECT_EQ(found.kind, target_kind::failed);
    EXPECT_EQ(found.error, EBADF);
    EXPECT_EQ(found.what, "cannot write");
    close(own);
    found = find_output_target("/proc/self/fd/" + std::to_string(own));
    EXPECT_EQ(found.kind, target_kind::failed);
    EXPECT_EQ(found.error, EBADF);
}

// Another user's link in a sticky directory that anyone may write to is not followed, as the
// kernel's protected_symlinks rule, whatever the system's setting; the directory owner's is.
TEST(output_path_walk_sticky, another_users_link_in_a_shared_directory_is_refused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const walk_tree tree;
    const fs::path shared = tree.root() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    fs::create_symlink("../file.sim", shared / "theirs.sim");
    fs::create_symlink("../file.sim", shared / "mine.sim");
    constexpr uid_t other_user = 12345;
    ASSERT_EQ(lchown((shared / "theirs.sim").c_str(), other_user, other_user), 0);
    output_target found = find_output_target((shared / "theirs.sim").string());
    EXPECT_EQ(found.kind, target_kind::failed);
    EXPECT_EQ(found.error, EACCES);
    EXPECT_EQ(found.what, "will not follow another user's symbolic link in a shared directory");
    found = find_output_target((shared / "mine.sim").string());
    EXPECT_EQ(found.kind, target_kind::regular_file);
    EXPECT_EQ(found.name, "file.sim");
}

}  // namespace
}  // namespace ihex2sim::testing
