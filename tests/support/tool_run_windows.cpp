#include <windows.h>

#include <array>
#include <stdexcept>
#include <thread>

#include "app/system/platform.hpp"
#include "app/system/windows/windows_files.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace fs = std::filesystem;

namespace {

// One argument as the C runtime's parser (and CommandLineToArgvW) reads it back: quoted where
// it has white space or quotes, backslashes doubled only before a quote.
std::wstring quoted(const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
    std::wstring text = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        for (; i < word.size() && word[i] == L'\\'; ++i) ++backslashes;
        if (i == word.size()) {
            text.append(backslashes * 2, L'\\');
            break;
        }
        text.append(word[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        text += word[i];
    }
    return text + L"\"";
}

// UTF-8 to UTF-16, with the three bytes that would encode a surrogate (ED A0..BF xx) taken as
// that lone surrogate: the way for a test to hand the tool a name that is not valid UTF-16.
std::wstring wide_with_surrogates(std::string_view word) {
    std::wstring converted;
    for (std::size_t at = 0;; at += 3) {
        const std::size_t start = at;
        for (; at + 2 < word.size(); ++at)
            if (static_cast<unsigned char>(word[at]) == 0xED &&
                static_cast<unsigned char>(word[at + 1]) >= 0xA0)
                break;
        if (at + 2 >= word.size()) return converted + wide(word.substr(start));
        converted += wide(word.substr(start, at - start));
        converted += static_cast<wchar_t>(0xD000 | ((word[at + 1] & 0x3F) << 6) | (word[at + 2] & 0x3F));
    }
}

std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& word : argv) {
        if (!line.empty()) line += L' ';
        line += quoted(wide_with_surrogates(word));
    }
    return line;
}

// A pipe whose write end the child inherits; the test reads the other end on a thread, so
// that neither side waits for the other however much is written.
struct captured_pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    std::string bytes;
    std::thread reader;

    captured_pipe() {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        if (CreatePipe(&read, &write, &inherited, 0) == 0) throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        reader = std::thread([this] {
            char block[65536];
            DWORD got = 0;
            while (ReadFile(read, block, sizeof block, &got, nullptr) != 0 && got > 0)
                bytes.append(block, got);
        });
    }
    ~captured_pipe() {
        close_write();
        if (reader.joinable()) reader.join();
        CloseHandle(read);
    }
    captured_pipe(const captured_pipe&) = delete;
    captured_pipe& operator=(const captured_pipe&) = delete;

    void close_write() {
        if (write != nullptr) CloseHandle(write);
        write = nullptr;
    }
    std::string finish() {
        close_write();
        reader.join();
        return bytes;
    }
};

HANDLE open_input(const fs::path& path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE input =
        CreateFileW(path.empty() ? L"NUL" : path.wstring().c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
    return input;
}

}  // namespace

tool_run run_program(const std::vector<std::string>& argv, const tool_options& options) {
    captured_pipe out;
    captured_pipe err;
    const HANDLE in = open_input(options.stdin_path);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = options.stdout_closed ? nullptr : out.write;
    startup.hStdError = options.stderr_handle != nullptr ? options.stderr_handle : err.write;
    std::wstring line = command_line(argv);
    const std::wstring program = fs::path(argv.at(0)).make_preferred().wstring();
    const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &process) != 0;
    const DWORD error = GetLastError();
    CloseHandle(in);
    out.close_write();
    err.close_write();
    if (!started)
        throw std::runtime_error("cannot start " + argv[0] + ": " + error_text(static_cast<int>(error)));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    tool_run run;
    run.status = static_cast<int>(code);
    run.out = out.finish();
    run.err = err.finish();
    return run;
}

// A Windows program: Wine finds (and would start) the build machine's own programs too, which
// take no Windows paths.
bool have_program(const std::string& name) {
    std::array<wchar_t, MAX_PATH> found{};
    DWORD kind = 0;
    return SearchPathW(nullptr, wide(name).c_str(), L".exe", found.size(), found.data(), nullptr) != 0 &&
           GetBinaryTypeW(found.data(), &kind) != 0;
}

bool running_as_root() { return false; }

std::string system_words(system_fault fault) {
    switch (fault) {
        case system_fault::no_such_file: return error_text(ERROR_FILE_NOT_FOUND);
        case system_fault::is_directory: return error_text(static_cast<int>(error_is_directory));
        case system_fault::access_denied: return error_text(ERROR_ACCESS_DENIED);
    }
    return {};
}

temp_dir::temp_dir() {
    static unsigned counter = 0;
    const std::string stem = "ihex2sim-test-" + std::to_string(GetCurrentProcessId()) + "-";
    for (;;) {
        path_ = fs::temp_directory_path() / (stem + std::to_string(++counter));
        if (fs::create_directory(path_)) return;
    }
}

}  // namespace ihex2sim::testing
