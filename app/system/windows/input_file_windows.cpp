#include <algorithm>
#include <string>

#include "app/system/input_file_steps.hpp"
#include "app/system/windows/windows_files.hpp"

namespace ihex2sim {
namespace {

// `*` or `?` in a name, but for the "\\?\" that starts a long path.
bool has_wildcard(std::string_view name) {
    if (name.starts_with(R"(\\?\)")) name.remove_prefix(4);
    return name.find_first_of("*?") != std::string_view::npos;
}

// The name the program was started by (ihex2sim, sim2ihex, or a renamed copy): the command that
// the user can type again.
std::string program_name() {
    std::wstring module(32768, L'\0');  // the longest path the system takes
    const DWORD size = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    std::wstring_view name(module.data(), size < module.size() ? size : 0);
    name.remove_prefix(name.find_last_of(L"\\/") + 1);  // npos + 1 is 0
    if (name.size() > 4 &&
        CompareStringOrdinal(name.data() + name.size() - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL)
        name.remove_suffix(4);
    return name.empty() ? "ihex2sim" : utf8(name);
}

// cmd and PowerShell hand a program its wildcards as they are typed; expanding them here would
// make `ihex2sim *.hex` of two files write the second.
run_result unexpanded_wildcard(std::string_view name, std::string_view options) {
    return failure(shown_name(name) +
                   ": no such file; cmd and PowerShell do not expand wildcards: convert each file with " +
                   each_file_command(program_name(), options, name));
}

// A file in the folder of temporary files that the system deletes once it is closed (or the
// run ends in any way); the folder, for a message, in folder. 0, or the error, in error.
owned_handle create_spool_file(std::string& folder, int& error) {
    std::wstring path(MAX_PATH + 1, L'\0');
    const DWORD size = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (size == 0 || size > path.size()) {
        error = static_cast<int>(GetLastError());
        return {};
    }
    path.resize(size);
    folder = utf8(path);
    std::wstring name(MAX_PATH + 1, L'\0');
    if (GetTempFileNameW(path.c_str(), L"i2s", 0, name.data()) == 0) {
        error = static_cast<int>(GetLastError());
        return {};
    }
    const HANDLE spool = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (spool == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        DeleteFileW(name.c_str());
        return {};
    }
    error = 0;
    return owned_handle::adopt(spool);
}

int write_all(HANDLE file, std::span<const char> bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (WriteFile(file, bytes.data(), wanted, &written, nullptr) == 0)
            return static_cast<int>(GetLastError());
        bytes = bytes.subspan(written);
    }
    return 0;
}

}  // namespace

run_result spool_input(input_file& input, std::span<char> block, std::size_t held) {
    std::string folder;
    int error = 0;
    owned_handle spool = create_spool_file(folder, error);
    if (!spool.is_open()) return spool_failure(input, folder, "TMP", error);
    return fill_spool(input, std::move(spool), folder, "TMP", block, held, write_all);
}

// Handles are no numbers that a name could lead back to: only "-" can name a closed stream.
opened_input open_input_handle(input_file input, bool standard_input, const standard_streams& /*streams*/,
                               std::string_view options) {
    // Shared for every use: a build tool or editor that holds the file open keeps working, and
    // opening the same file as the SIM file later is found by its identity, not by a refusal.
    // Backup semantics open a directory too, so that it can be told from a file.
    const std::wstring path = standard_input ? std::wstring() : system_path(input.name);
    const HANDLE opened =
        standard_input
            ? GetStdHandle(STD_INPUT_HANDLE)
            : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = not_found_reason(path, GetLastError());
        if (has_wildcard(input.name)) {
            run_result wildcard = unexpanded_wildcard(input.name, options);
            return {std::move(input), std::move(wildcard)};
        }
        return failed_input(std::move(input), "cannot open", static_cast<int>(error));
    }
    input.handle = standard_input ? owned_handle::lent(opened) : owned_handle::adopt(opened);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(opened) == FILE_TYPE_DISK && GetFileInformationByHandle(opened, &info) != 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failed_input(std::move(input), "cannot read", error_is_directory);
    input.identity = identity_of(opened);
    return {std::move(input), {}};
}

read_result read_input(const input_file& input, std::span<char> block) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(block.size(), 1u << 30));
    if (ReadFile(input.handle.get(), block.data(), wanted, &got, nullptr) != 0) return {got, 0};
    const DWORD error = GetLastError();
    // A pipe whose writer has closed it is at its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
    return {0, static_cast<int>(error)};
}

std::optional<std::uint64_t> input_position(const input_file& input) {
    if (GetFileType(input.handle.get()) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER position{};
    if (SetFilePointerEx(input.handle.get(), LARGE_INTEGER{}, &position, FILE_CURRENT) == 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(position.QuadPart);
}

bool seek_input(const input_file& input, std::uint64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(input.handle.get(), to, nullptr, FILE_BEGIN) != 0;
}

std::optional<input_stamp> stamp_of(const input_file& input) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(input.handle.get(), &info) == 0) return std::nullopt;
    const auto joined = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
    input_stamp stamp{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                      joined(info.nFileSizeHigh, info.nFileSizeLow),
                      static_cast<std::int64_t>(
                          joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
                      0};
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(input.handle.get(), FileBasicInfo, &basic, sizeof basic) != 0)
        stamp.changed = basic.ChangeTime.QuadPart;
    return stamp;
}

}  // namespace ihex2sim
