/*
 * Puts the path of a built binary in front of the test's arguments and leaves starting, waiting
 * and capturing to run_program. The helpers below it carry names and file contents across as plain
 * bytes.
 */
#include "tests/support/tool_run.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ihex2sim::testing {
namespace fs = std::filesystem;

tool_run run_tool(const std::vector<std::string>& args, const tool_options& options) {
    std::vector<std::string> argv{IHEX2SIM_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, options);
}

tool_run run_sim2ihex(const std::vector<std::string>& args, const tool_options& options) {
    std::vector<std::string> argv{SIM2IHEX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, options);
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    // With an error_code, a failed removal is reported there instead of thrown, since an exception
    // leaving a destructor would end the test program.
    fs::remove_all(path_, ignored);
}

fs::path utf8_path(const std::string& name) { return fs::path(std::u8string(name.begin(), name.end())); }

std::string utf8_name(const fs::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace ihex2sim::testing
