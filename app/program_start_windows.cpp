#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "app/program_start.hpp"
#include "app/windows_files.hpp"

namespace ihex2sim {

// The command line itself, split by the system's rules: argv holds it in the ANSI code page,
// where a name like 名前.hex is already lost.
std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; words != nullptr && i < count; ++i) arguments.push_back(utf8(words[i]));
    LocalFree(words);
    return arguments;
}

// Text mode would write every line feed as CR LF.
void write_standard_streams_as_bytes() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace ihex2sim
