#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "app/system/program_start.hpp"
#include "app/system/windows/windows_files.hpp"

namespace ihex2sim {
namespace {

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where the word holds a surrogate without its other half, or npos. The system takes such a
// name as it is; converted to UTF-8 it would become U+FFFD and could name another file.
std::size_t lone_surrogate_at(std::wstring_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (is_high_surrogate(word[i]) && i + 1 < word.size() && is_low_surrogate(word[i + 1]))
            ++i;
        else if (is_high_surrogate(word[i]) || is_low_surrogate(word[i]))
            return i;
    }
    return std::wstring_view::npos;
}

// The word for a message, each lone surrogate as the three bytes that encode it, which the
// message then shows escaped (\xed\xa0\x80 for U+D800).
std::string shown_with_surrogates(std::wstring_view word) {
    std::string shown;
    for (std::size_t at = lone_surrogate_at(word); at != std::wstring_view::npos;
         at = lone_surrogate_at(word)) {
        const unsigned unit = word[at];
        shown += utf8(word.substr(0, at));
        shown += {static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (unit & 0x3F))};
        word.remove_prefix(at + 1);
    }
    return shown + utf8(word);
}

}  // namespace

// The command line itself, split by the system's rules: argv holds it in the ANSI code page,
// where a name like 名前.hex is already lost.
program_words program_arguments(int, char**) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    program_words result;
    for (int i = 1; words != nullptr && i < count && result.status.ok; ++i) {
        const std::wstring_view word = words[i];
        if (lone_surrogate_at(word) != std::wstring_view::npos)
            result.status = failure(shown_name(shown_with_surrogates(word)) +
                                    ": holds a lone UTF-16 surrogate, which no name in UTF-8 can stand for");
        else
            result.arguments.push_back(utf8(word));
    }
    LocalFree(words);
    return result;
}

// Text mode would write every line feed as CR LF.
void write_standard_streams_as_bytes() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace ihex2sim
