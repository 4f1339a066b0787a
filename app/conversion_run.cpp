#include "app/conversion_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "app/sim_output.hpp"
#include "records/block_conversion.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t input_block_size = std::size_t{256} * 1024;
constexpr std::size_t output_block_size = std::size_t{256} * 1024;

struct hex_input {
    int fd = -1;
    std::string name;
    struct stat status {};
};

struct opened_input {
    hex_input input;
    run_result status;
};

run_result read_failure(const hex_input& input, int error) {
    return system_failure(input.name, "cannot read", error);
}

// Standard input stays open: it is not ours to close.
void close_input(const hex_input& input) {
    if (input.fd > STDIN_FILENO) close(input.fd);
}

opened_input open_hex_input(std::string_view fname) {
    hex_input input;
    input.name = fname == "-" ? "(standard input)" : std::string(fname);
    // Read only: the HEX file is never written, and a read-only one converts.
    input.fd = fname == "-" ? STDIN_FILENO : open(input.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) {
        const int error = errno;
        return {std::move(input), system_failure(fname, "cannot open", error)};
    }
    if (fstat(input.fd, &input.status) != 0) return {input, read_failure(input, errno)};
    if (S_ISDIR(input.status.st_mode)) return {input, read_failure(input, EISDIR)};
    posix_fadvise(input.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return {std::move(input), {}};
}

run_result line_failure(const hex_input& input, std::uint64_t line, const line_result& fault) {
    return {false, input.name + ":" + std::to_string(line) + ": " + describe(fault)};
}

// Every line of the input into SIM records, then the end marker. The buffers are left
// uninitialised: a small input then touches only the pages it needs.
conversion_report convert_stream(const hex_input& input, sim_output& output, conversion_options options) {
    const auto block = std::make_unique_for_overwrite<char[]>(input_block_size);
    const auto sim = std::make_unique_for_overwrite<std::uint8_t[]>(output_block_size);
    run_result failure;
    const auto read_block = [&](std::span<char> into) -> std::optional<std::size_t> {
        for (;;) {
            const ssize_t got = read(input.fd, into.data(), into.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno == EINTR) continue;
            failure = read_failure(input, errno);
            return std::nullopt;
        }
    };
    const auto write_block = [&](std::span<const std::uint8_t> bytes) {
        failure = write_sim(output, bytes);
        return failure.ok;
    };
    const conversion_result converted = convert_blocks(
        {block.get(), input_block_size}, {sim.get(), output_block_size}, options, read_block, write_block);
    switch (converted.stop) {
        case conversion_stop::finished: return {{}, converted.counts};
        case conversion_stop::bad_line: return {line_failure(input, converted.line, converted.fault), {}};
        case conversion_stop::source_failed:
        case conversion_stop::sink_failed: break;
    }
    return {failure, {}};
}

}  // namespace

run_result system_failure(std::string_view file, std::string_view what, int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return {false, std::string(file) + ": " + std::string(what) + ": " + reason};
}

conversion_report run_conversion(std::string_view fname, std::string_view fnameout,
                                 conversion_options options) {
    opened_input in = open_hex_input(fname);
    if (!in.status.ok) {
        close_input(in.input);
        return {in.status, {}};
    }
    opened_output out = open_sim_output(fnameout, in.input.status);
    conversion_report report{out.status, {}};
    if (report.status.ok) report = convert_stream(in.input, out.output, options);
    if (report.status.ok)
        report.status = commit_sim_output(out.output);
    else
        discard_sim_output(out.output);
    close_input(in.input);
    return report;
}

}  // namespace ihex2sim
