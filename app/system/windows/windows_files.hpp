// Pieces that the Windows side of the platform boundary shares between its files. The program
// keeps every name in UTF-8; the system takes them in UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "app/system/platform.hpp"

namespace ihex2sim {

// ERROR_DIRECTORY_NOT_SUPPORTED, newer than MinGW's headers: "an operation is not supported on
// a directory", for a directory named as the HEX or the SIM file.
constexpr DWORD error_is_directory = 336;

std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);

// A name as the file calls take it: the full path (which ReplaceFileW needs, and which puts a
// drive-relative "C:fw.sim" where it is meant) in its "\\?\" form, so that no limit of
// MAX_PATH applies, to it or to the temporary file's longer name beside it. Device names
// (NUL, CON) come back as "\\.\NUL"; a name given in the "\\?\" form comes back as it is.
std::wstring system_path(std::string_view name);

// For a name that the system did not find (`error`, from a call on system_path's `path`): a
// drive letter that names no drive is the reason (ERROR_INVALID_DRIVE), else `error`.
DWORD not_found_reason(std::wstring_view path, DWORD error);

// A device's name in its "\\.\" form (NUL, COM1, PRN, \\.\pipe\NAME): never a folder to
// create a file in.
bool is_device_path(std::wstring_view path);

// The file the interrupt clean-up removes: its whole path, as no file is removed through a
// directory handle here. Call with interrupts held. The path is copied. Only the one recorded
// last is kept: every temporary file carries a delete disposition until the moment it is put in
// place, which comes with interrupts held, so that at most that one needs removing by name.
void remember_temporary(const char* path);
// The file no longer to be removed, if it is the one recorded.
void forget_temporary(const char* path);

// A regular file's identity is its volume's serial number and its file index; anything else
// (a device, a pipe, the console) is no regular file.
file_identity identity_of(HANDLE file);

}  // namespace ihex2sim
