#include "app/system/linux/temporary_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string_view>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/linux/linux_files.hpp"
#include "app/system/replaced_output_steps.hpp"

namespace ihex2sim {
namespace {

constexpr std::string_view temp_tag = ".tmp-";
constexpr std::size_t temp_random_chars = 6;
constexpr int temp_attempts = 100;

// The start of the temporary file's name: "." and the SIM file's name, cut where the whole
// name would exceed the directory's limit (at a character's start, not inside a UTF-8 one).
std::string temp_prefix(const std::string& final_name, int directory) {
    const long limit = fpathconf(directory, _PC_NAME_MAX);
    const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    const std::size_t fixed = 1 + temp_tag.size() + temp_random_chars;
    std::string prefix(1, '.');
    prefix += name_cut_to(final_name, name_max > fixed ? name_max - fixed : 0);
    prefix += temp_tag;
    return prefix;
}

std::string random_chars() {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, temp_random_chars> noise{};
    if (getrandom(noise.data(), noise.size(), GRND_NONBLOCK) != static_cast<ssize_t>(noise.size())) {
        // Without the kernel's randomness: the process and a counter, which O_EXCL keeps safe.
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + counter++ * 40503u;
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>(seed >> (4 * i));
    }
    std::string chars;
    for (const unsigned char c : noise) chars += alphabet[c % alphabet.size()];
    return chars;
}

// Whether the unnamed file can get a name at the end: through its descriptor alone (root, or
// its opener since Linux 6.10), else through procfs. Asked for the name ".", which is always
// there: the kernel looks the file up first, and then fails without making anything.
bool can_be_named(int file, int directory) {
    if (linkat(file, "", directory, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST) return true;
    return linkat(AT_FDCWD, descriptor_path(file).c_str(), directory, ".", AT_SYMLINK_FOLLOW) != 0 &&
           errno == EEXIST;
}

}  // namespace

int create_unnamed_temporary(output_file& output) {
    output.handle = owned_handle::adopt(
        openat(output.place.directory.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (output.handle.is_open() && can_be_named(output.handle.get(), output.place.directory.get())) {
        output.place.unnamed = true;
        output.temp_name = output.place.final_name;  // the name it tries first, for a new file
        return 0;
    }
    if (!output.handle.is_open()) return errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
    output.handle.close();  // an older kernel without procfs: it could never be named
    return EOPNOTSUPP;
}

int create_named_temporary(output_file& output) {
    const std::string prefix = temp_prefix(output.place.final_name, output.place.directory.get());
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        output.temp_name = prefix + random_chars();
        int error = 0;
        {
            const interrupts_held held;
            output.handle =
                owned_handle::adopt(openat(output.place.directory.get(), output.temp_name.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
            error = errno;
            if (output.handle.is_open())
                remember_temporary(output.place.directory.get(), output.temp_name.c_str());
        }
        if (output.handle.is_open()) return 0;
        if (error != EEXIST) {
            output.temp_name.clear();
            return error;
        }
    }
    output.temp_name.clear();
    return EEXIST;
}

int link_unnamed(const output_file& output, std::string& linked) {
    const bool new_file = !output.place.final_owner;
    std::string prefix;
    int error = EEXIST;
    for (int attempt = 0; attempt < temp_attempts && error == EEXIST; ++attempt) {
        if (!new_file || attempt > 0) {
            if (prefix.empty()) prefix = temp_prefix(output.place.final_name, output.place.directory.get());
            linked = prefix + random_chars();
        } else {
            linked = output.place.final_name;
        }
        error =
            linkat(output.handle.get(), "", output.place.directory.get(), linked.c_str(), AT_EMPTY_PATH) == 0
                ? 0
                : errno;
        if (error == ENOENT || error == EPERM)
            error = linkat(AT_FDCWD, descriptor_path(output.handle.get()).c_str(),
                           output.place.directory.get(), linked.c_str(), AT_SYMLINK_FOLLOW) == 0
                        ? 0
                        : errno;
    }
    return error;
}

}  // namespace ihex2sim
