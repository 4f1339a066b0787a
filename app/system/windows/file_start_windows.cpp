/*
 * Reads the first bytes of a disk file, in one call, together with the file's identity. A name
 * that is no plain file, or any step that fails, gives the empty result and no error.
 */
#include "app/system/file_start.hpp"
#include "app/system/windows/windows_files.hpp"

namespace ihex2sim {

file_start read_file_start(std::string_view name, std::span<char> into) {
    const std::wstring path = system_path(name);
    // Device names (NUL, CON, pipes) come back in the device namespace: never opened to look.
    if (path.starts_with(L"\\\\.\\")) return {};
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes) == 0 ||
        (attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return {};
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    file_start found;
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(into.size());
    // The type is asked again of the open handle, since the name may have changed hands after the
    // attributes were read. A file shorter than the buffer gives a smaller got; an empty one gives
    // 0, but still its identity.
    if (GetFileType(file) == FILE_TYPE_DISK && ReadFile(file, into.data(), wanted, &got, nullptr) != 0)
        found = {got, identity_of(file)};
    CloseHandle(file);
    return found;
}

}  // namespace ihex2sim
