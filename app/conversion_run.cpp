#include "app/conversion_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/sim_output.hpp"
#include "records/hex_text.hpp"
#include "records/sim_file.hpp"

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

// The SIM bytes waiting to be written, flushed whenever another line might not fit. Left
// uninitialised: a small input then touches only the pages it needs.
struct sim_block {
    std::unique_ptr<std::uint8_t[]> bytes = std::make_unique_for_overwrite<std::uint8_t[]>(output_block_size);
    std::size_t size = 0;

    std::span<std::uint8_t> room() { return {bytes.get() + size, output_block_size - size}; }
};

run_result flush(sim_output& output, sim_block& block) {
    run_result status = write_sim(output, {block.bytes.get(), block.size});
    block.size = 0;
    return status;
}

run_result make_room(sim_output& output, sim_block& block) {
    if (block.room().size() >= min_text_output) return {};
    return flush(output, block);
}

// Every line of the input into SIM records, then the end marker.
run_result convert_stream(const hex_input& input, sim_output& output) {
    const auto block = std::make_unique_for_overwrite<char[]>(input_block_size);
    sim_block sim;
    text_state state;
    while (!state.ended) {
        const ssize_t got = read(input.fd, block.get(), input_block_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return read_failure(input, errno);
        if (got == 0) break;
        std::string_view rest(block.get(), static_cast<std::size_t>(got));
        while (!rest.empty() && !state.ended) {
            const text_result converted = convert_text(state, rest, sim.room());
            sim.size += converted.written;
            rest.remove_prefix(converted.consumed);
            if (converted.fault.fault != line_fault::none)
                return line_failure(input, state.line, converted.fault);
            if (run_result status = make_room(output, sim); !status.ok) return status;
        }
    }
    if (run_result status = make_room(output, sim); !status.ok) return status;
    const text_result last = finish_text(state, sim.room().first<max_line_output>());
    if (last.fault.fault != line_fault::none) return line_failure(input, state.line, last.fault);
    sim.size += last.written;
    if (run_result status = make_room(output, sim); !status.ok) return status;
    std::copy(sim_end_marker.begin(), sim_end_marker.end(), sim.room().begin());
    sim.size += sim_end_marker.size();
    return flush(output, sim);
}

}  // namespace

run_result system_failure(std::string_view file, std::string_view what, int error) {
    std::string reason = std::strerror(error);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return {false, std::string(file) + ": " + std::string(what) + ": " + reason};
}

run_result run_conversion(std::string_view fname, std::string_view fnameout) {
    opened_input in = open_hex_input(fname);
    if (!in.status.ok) {
        close_input(in.input);
        return in.status;
    }
    opened_output out = open_sim_output(fnameout, in.input.status);
    run_result status = out.status;
    if (status.ok) status = convert_stream(in.input, out.output);
    if (status.ok)
        status = commit_sim_output(out.output);
    else
        discard_sim_output(out.output);
    close_input(in.input);
    return status;
}

}  // namespace ihex2sim
