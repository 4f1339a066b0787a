// Pieces that the Windows side of the platform boundary shares between its files. The program
// keeps every name in UTF-8; the system takes them in UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "app/platform.hpp"

namespace ihex2sim {

// ERROR_DIRECTORY_NOT_SUPPORTED, newer than MinGW's headers: "an operation is not supported on
// a directory", for a directory named as the HEX or the SIM file.
constexpr DWORD error_is_directory = 336;

std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);

// A name as the file calls take it: the full path (which ReplaceFileW needs, and which puts a
// drive-relative "C:fw.sim" where it is meant) in its "\\?\" form, so that no limit of
// MAX_PATH applies, to it or to the temporary file's longer name beside it. Device names
// (NUL, CON) come back as "\\.\NUL".
std::wstring system_path(std::string_view name);

// A regular file's identity is its volume's serial number and its file index; anything else
// (a device, a pipe, the console) is no regular file.
file_identity identity_of(HANDLE file);

}  // namespace ihex2sim
