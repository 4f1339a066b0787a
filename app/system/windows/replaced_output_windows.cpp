#include <algorithm>
#include <array>
#include <string>

#include "app/system/interrupt_cleanup.hpp"
#include "app/system/replaced_output.hpp"
#include "app/system/replaced_output_steps.hpp"
#include "app/system/windows/windows_files.hpp"

namespace ihex2sim {
namespace {

constexpr std::wstring_view temp_tag = L".tmp-";
constexpr std::size_t temp_random_chars = 6;
constexpr int temp_attempts = 100;
constexpr std::size_t name_max = 255;  // UTF-16 units in one part of a path (bytes under Wine)
// Virus scanners, indexers and flash tools open a file that has just been written, for a
// moment: a sharing violation then is worth waiting out, for about a second.
constexpr int busy_attempts = 20;
constexpr DWORD busy_pause_ms = 50;

// Where a path's file name starts: after its last separator, or after the drive of a name
// relative to that drive's current directory ("C:fw.sim").
std::size_t name_start(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string_view::npos) return separator + 1;
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive ? 2 : 0;
}

// The last part of a full path: the file's own name.
std::wstring_view file_name_of(std::wstring_view path) { return path.substr(path.find_last_of(L'\\') + 1); }

// A file name longer than any file system of Windows takes: refused before converting. Wine finds
// no such file when it looks the name up, and the failure would come only at the rename, after
// the conversion, as "file not found".
bool name_too_long(std::wstring_view path) { return file_name_of(path).size() > name_max; }

// A ':' in the file name names a stream of a file (NTFS's "fw.sim:part"): its temporary file
// would be a stream of a new file ".fw.sim" that stays, and no stream can be renamed onto
// another file's.
bool names_a_stream(std::wstring_view path) {
    return !is_device_path(path) && file_name_of(path).find(L':') != std::wstring_view::npos;
}

bool busy(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// A file being replaced that another program holds, or one still being deleted, is refused
// with "access denied" too.
bool busy_replacing(DWORD error) {
    return busy(error) || error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// The call again while the file is busy, up to about a second. Returns 0 or the last error.
template <typename Call, typename Busy>
DWORD retried_while(Busy is_busy, Call call) {
    for (int attempt = 1;; ++attempt) {
        if (call()) return 0;
        const DWORD error = GetLastError();
        if (!is_busy(error) || attempt == busy_attempts) return error;
        Sleep(busy_pause_ms);
    }
}

bool is_input(HANDLE handle, const file_identity& input) {
    return overwrites_input(identity_of(handle), input);
}

opened_output output_failed(output_file& output, std::string_view what, DWORD error) {
    return output_failed(output, system_failure(output.name, what, static_cast<int>(error)));
}

opened_output checked_in_place(output_file& output, const file_identity& input) {
    if (is_input(output.handle.get(), input)) return refuse_input(output);
    return output_opened(output);
}

opened_output open_standard_output(output_file output, const file_identity& input,
                                   const standard_streams& streams) {
    if (streams.output_closed) return output_failed(output, "cannot write", ERROR_INVALID_HANDLE);
    output.handle = owned_handle::lent(GetStdHandle(STD_OUTPUT_HANDLE));
    return checked_in_place(output, input);
}

// The start of the temporary file's path: its directory, "." and the SIM file's name, cut where
// the whole name would exceed the limit of a name. The cut counts UTF-8 bytes, which is never
// fewer than UTF-16 units: the name then also fits a file system that counts bytes (as under
// Wine); it never falls inside a character.
std::wstring temp_prefix(std::wstring_view directory, std::string_view final_name) {
    const std::string_view kept = name_cut_to(final_name, name_max - 1 - temp_tag.size() - temp_random_chars);
    return std::wstring(directory).append(L".").append(wide(kept)).append(temp_tag);
}

// The counter, the process and the clock: CREATE_NEW keeps a name taken meanwhile safe.
std::wstring random_chars() {
    static constexpr std::wstring_view alphabet =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    LARGE_INTEGER clock{};
    QueryPerformanceCounter(&clock);
    std::uint64_t noise =
        (static_cast<std::uint64_t>(clock.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 32)) *
            0x9E3779B97F4A7C15u +
        ++counter * 40503u;
    std::wstring chars;
    for (std::size_t i = 0; i < temp_random_chars; ++i, noise /= alphabet.size())
        chars += alphabet[noise % alphabet.size()];
    return chars;
}

// Whether the system deletes the file when its last handle closes (a kill included), or keeps
// it. Unlike FILE_FLAG_DELETE_ON_CLOSE, the mark can be cleared again before the rename:
// ReplaceFileW cannot open a file marked so, and a file opened with the flag would go at the
// close after it was renamed.
bool mark_for_deletion(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Creates the temporary file, with what the directory gives any new file, recorded for the
// interrupt clean-up as it appears and marked for deletion: a process killed at any moment
// before the rename leaves no file. Shared for deletion so that the clean-up can remove it
// while the run still writes.
DWORD create_temporary(output_file& output, const std::wstring& prefix) {
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        const std::wstring path = std::wstring(prefix).append(random_chars());
        output.temp_name = utf8(path);
        DWORD error = 0;
        bool created = false;
        {
            const interrupts_held held;
            const HANDLE file =
                CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            error = GetLastError();
            created = file != INVALID_HANDLE_VALUE;
            if (created) output.handle = owned_handle::adopt(file);
            // The mark is how DeleteFileW deletes: a file system that can delete takes it.
            if (created) mark_for_deletion(file, true);
            if (created) remember_temporary(output.temp_name.c_str());
        }
        if (created) return 0;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            output.temp_name.clear();
            return error;
        }
    }
    output.temp_name.clear();
    return ERROR_FILE_EXISTS;
}

// The attributes a replaced file passes on to the new one. ReplaceFileW passes them on itself;
// set beforehand, they also hold where it does not (Wine's).
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

bool set_attributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO info{};  // times of 0: left as they are
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) != 0;
}

// The temporary file goes into the directory of the full path; the message names it as given.
// `attributes`: those of the file it replaces, if any.
opened_output open_temporary(output_file output, const std::wstring& path, DWORD attributes) {
    const std::size_t start = name_start(output.name);
    const std::size_t full_start = path.find_last_of(L'\\') + 1;
    if (start == output.name.size() || full_start == path.size())
        return output_failed(output, "cannot create", error_is_directory);
    output.place.final_path = utf8(path);
    const DWORD error =
        create_temporary(output, temp_prefix(std::wstring_view(path).substr(0, full_start),
                                             utf8(std::wstring_view(path).substr(full_start))));
    if (error != 0) {
        const std::string directory = output.name.substr(0, start);
        return output_failed(output,
                             refusal_failure(output.name, refusal::no_temporary_file, static_cast<int>(error),
                                             shown_name(directory.empty() ? ".\\" : directory)));
    }
    if ((attributes & kept_attributes) != 0 &&
        !set_attributes(output.handle.get(), attributes & kept_attributes))
        return output_failed(
            output, refusal_failure(output.name, refusal::no_attributes, static_cast<int>(GetLastError())));
    return output_opened(output);
}

// What stands at the SIM path, opened for writing: a file the user may not write (read-only,
// or so by its ACL) stays as it is, as opening it for writing would keep it; a device or pipe
// is written through this handle.
struct existing {
    owned_handle handle;
    DWORD error = 0;
};

existing open_existing(const std::wstring& path) {
    existing found;
    found.error = retried_while(busy, [&] {
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        found.handle = owned_handle::adopt(file);
        return true;
    });
    return found;
}

DWORD attributes_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file, &info) != 0 ? info.dwFileAttributes : 0;
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The start of the file to replace, read through a handle of its own, where one opens.
run_result check_start(const output_file& output, const std::wstring& path, const replace_check& check) {
    if (check.kept == kept_format::none) return {};
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    const owned_handle owned = owned_handle::adopt(file);
    return check_existing_start(output.name, check, [&](std::span<char> into) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(into.size());
        return ReadFile(file, into.data(), wanted, &got, nullptr) != 0 ? std::size_t{got} : std::size_t{0};
    });
}

// Puts the temporary file in the SIM file's place: over an existing file with ReplaceFileW,
// which gives the new file the old one's attributes and ACL; a new one with a plain rename.
DWORD put_in_place(const output_file& output) {
    const std::wstring final_path = wide(output.place.final_path);
    const std::wstring temp = wide(output.temp_name);
    const DWORD replaced = retried_while(busy_replacing, [&] {
        return ReplaceFileW(final_path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr) != 0;
    });
    // Gone meanwhile, or (another run replacing it at the same moment) removed by ReplaceFileW,
    // which then leaves the temporary file as it was: a plain rename puts it in place.
    if (replaced != ERROR_FILE_NOT_FOUND && replaced != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return replaced;
    return retried_while(busy_replacing, [&] {
        return MoveFileExW(temp.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    });
}

}  // namespace

bool is_existing_directory(std::string_view name) { return is_directory(system_path(name)); }

int directory_error() { return static_cast<int>(error_is_directory); }

std::optional<output_folder> shared_output_folder(std::string_view /*fnameout*/) { return std::nullopt; }

// Handles have no limit of that kind here.
descriptor_room make_room_for_descriptors(std::uint64_t more) { return {more, more, more}; }

// Devices are reserved names here (NUL, COM3), not files of a kind of their own: nothing to refuse.
std::string_view special_file_kind(std::string_view /*name*/) { return {}; }

// No folder is held here: each output is found by its own path.
opened_output open_output(std::string_view fnameout, const file_identity& input,
                          const standard_streams& streams, const replace_check& check,
                          const output_folder* /*folder*/) {
    output_file output;
    output.name = fnameout == "-" ? "(standard output)" : std::string(fnameout);
    if (fnameout == "-") return open_standard_output(std::move(output), input, streams);
    const std::wstring path = system_path(output.name);
    if (name_too_long(path)) return output_failed(output, "cannot open", ERROR_FILENAME_EXCED_RANGE);
    if (names_a_stream(path)) return output_failed(output, "cannot create", ERROR_INVALID_NAME);
    existing found = open_existing(path);
    const DWORD error = not_found_reason(path, found.error);
    // An absent device (PRN, COM9) is no file to create: the device is what is missing.
    if (error == ERROR_FILE_NOT_FOUND && is_device_path(path))
        return output_failed(output, "cannot open the device", error);
    if (error == ERROR_FILE_NOT_FOUND) return open_temporary(std::move(output), path, 0);
    if (error == ERROR_ACCESS_DENIED && is_directory(path))
        return output_failed(output, "cannot create", error_is_directory);
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE)
        return output_failed(output, "cannot create", error);
    if (error != 0) return output_failed(output, "cannot open", error);
    output.handle = std::move(found.handle);
    // NUL, CON, COM1, a pipe: written in place.
    if (GetFileType(output.handle.get()) != FILE_TYPE_DISK) return checked_in_place(output, input);
    if (is_input(output.handle.get(), input)) return refuse_input(output);
    if (run_result kept = check_start(output, path, check); !kept.ok)
        return output_failed(output, std::move(kept));
    // Windows opens no read-only file for writing; Wine, run as root, does: checked here too.
    const DWORD attributes = attributes_of(output.handle.get());
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return output_failed(output, "cannot open", ERROR_ACCESS_DENIED);
    output.handle.close();
    return open_temporary(std::move(output), path, attributes);
}

run_result write_output(output_file& output, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (WriteFile(output.handle.get(), bytes.data(), size, &written, nullptr) == 0)
            return system_failure(output.name, "cannot write", static_cast<int>(GetLastError()));
        if (written == 0) return system_failure(output.name, "cannot write", ERROR_DISK_FULL);
        bytes = bytes.subspan(written);
    }
    return {};
}

// Standard output is the caller's: it stays open. A complete temporary file is kept at this
// close, which comes just before it is put in place.
run_result close_written_file(output_file& output) {
    if (!output.temp_name.empty() && !mark_for_deletion(output.handle.get(), false))
        return refusal_failure(output.name, refusal::temporary_not_kept, static_cast<int>(GetLastError()));
    const int closed = output.handle.close();
    return closed == 0 ? run_result{} : system_failure(output.name, "cannot write", closed);
}

void close_output_file(output_file& output) { output.handle.close(); }

int put_temporary_in_place(output_file& output) { return static_cast<int>(put_in_place(output)); }

// ReplaceFileW has no exchange to take back: each file of a set is put in place for good.
int put_temporary_in_place_reversibly(output_file& output) { return put_temporary_in_place(output); }

void take_back_placement(output_file&) {}

void end_placement(output_file&) {}

int close_placed_file(output_file&) { return 0; }  // closed before it was put in place

void remove_temporary_file(const output_file& output) { DeleteFileW(wide(output.temp_name).c_str()); }

void forget_temporary_file(const output_file& output) { forget_temporary(output.temp_name.c_str()); }

}  // namespace ihex2sim
