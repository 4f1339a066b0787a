#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/system/windows/windows_files.hpp"

namespace ihex2sim {

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    std::wstring converted(
        static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, converted.data(), static_cast<int>(converted.size()));
    return converted;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    std::string converted(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr,
                                                                       0, nullptr, nullptr)),
                          '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, converted.data(), static_cast<int>(converted.size()),
                        nullptr, nullptr);
    return converted;
}

std::wstring system_path(std::string_view name) {
    const std::wstring given = wide(name);
    // Taken as it stands, as the system takes such a name: no "..", trailing dot or space is
    // resolved away, so the name never leads to another file.
    if (given.starts_with(LR"(\\?\)")) return given;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (size == 0) return given;  // the call that uses it says what is wrong
        const bool fits = size < full.size();
        full.resize(fits ? size : size + 1);
        if (fits) break;
    }
    if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)")) return full;
    if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

DWORD not_found_reason(std::wstring_view path, DWORD error) {
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return error;
    constexpr std::wstring_view long_form = LR"(\\?\)";
    if (path.starts_with(long_form)) path.remove_prefix(long_form.size());
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    if (!drive) return error;
    const std::wstring root(path.substr(0, 3));
    return GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR ? ERROR_INVALID_DRIVE : error;
}

bool is_device_path(std::wstring_view path) { return path.starts_with(LR"(\\.\)"); }

// The file ID alone, for a handle that GetFileInformationByHandle refuses (under Wine, the
// standard handles a redirection made): the volume is then not known.
file_identity identity_by_file_id(HANDLE file) {
    FILE_ID_INFO id{};
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) == 0 ||
        GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) == 0)
        return {};
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    file_identity identity{id.VolumeSerialNumber, low ^ high, standard.Directory == 0};
    identity.device_known = id.VolumeSerialNumber != 0;
    return identity;
}

file_identity identity_of(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == 0) return identity_by_file_id(file);
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0};
}

// The system's message in the user's language, on one line, without its closing full stop.
std::string error_text(int error) {
    std::array<wchar_t, 512> message{};
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      static_cast<DWORD>(error), 0, message.data(), message.size(), nullptr);
    std::string text = utf8({message.data(), size});
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    // Wine has no text for this one, which the program gives for a directory itself.
    if (text.empty() && static_cast<DWORD>(error) == error_is_directory) return "is a directory";
    if (text.empty()) return "error " + std::to_string(static_cast<DWORD>(error));
    if (text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// A failure the C library found itself, with no system call behind it, is a write fault.
int last_stream_error() { return _doserrno != 0 ? static_cast<int>(_doserrno) : ERROR_WRITE_FAULT; }

// A console shows bytes in its own code page, which garbles UTF-8; a file or pipe gets the
// bytes, as on POSIX.
void write_standard_error(std::string_view text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode) != 0) {
        const std::wstring shown = wide(text);
        DWORD written = 0;
        if (WriteConsoleW(error, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr) != 0)
            return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

int closed_handle_error() { return ERROR_INVALID_HANDLE; }

int close_native(native_handle handle) {
    return CloseHandle(handle) != 0 ? 0 : static_cast<int>(GetLastError());
}

}  // namespace ihex2sim
