#include "app/conversion_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/hex_input.hpp"
#include "app/interrupt_cleanup.hpp"
#include "app/sim_output.hpp"
#include "records/hex_text.hpp"
#include "records/sim_file.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t input_block_size = std::size_t{256} * 1024;
constexpr std::size_t output_block_size = std::size_t{256} * 1024;

run_result line_failure(const hex_input& input, std::uint64_t line, const line_result& fault) {
    return failure(shown_name(input.name) + ":" + std::to_string(line) + ": " + describe(fault));
}

// The run's two blocks, allocated before any file is opened, so that a lack of memory fails
// the run before it has created anything. Left uninitialised: a small input then touches only
// the pages it needs.
struct run_buffers {
    std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(input_block_size);
    std::unique_ptr<std::uint8_t[]> output =
        std::make_unique_for_overwrite<std::uint8_t[]>(output_block_size);
};

// The SIM bytes waiting to be written, flushed whenever another line might not fit.
struct sim_block {
    std::uint8_t* bytes;
    std::size_t size = 0;

    std::span<std::uint8_t> room() { return {bytes + size, output_block_size - size}; }
};

run_result flush(sim_output& output, sim_block& block) {
    run_result status = write_sim(output, {block.bytes, block.size});
    block.size = 0;
    return status;
}

run_result make_room(sim_output& output, sim_block& block) {
    if (block.room().size() >= min_text_output) return {};
    return flush(output, block);
}

// Every line of the input into SIM records, then the end marker.
run_result convert_stream(const hex_input& input, sim_output& output, run_buffers& buffers) {
    sim_block sim{buffers.output.get()};
    text_state state;
    while (!state.ended) {
        const read_result got = read_hex(input, {buffers.input.get(), input_block_size});
        if (got.error != 0) return system_failure(input.name, "cannot read", got.error);
        if (got.size == 0) break;
        std::string_view rest(buffers.input.get(), got.size);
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

// The output, with the interrupt clean-up armed for as long as a temporary file may exist, and
// discarded on any way out but a commit, an exception included.
struct guarded_output {
    sim_output output;

    guarded_output() { arm_interrupt_cleanup(); }
    ~guarded_output() {
        discard_sim_output(output);
        disarm_interrupt_cleanup();
    }
    guarded_output(const guarded_output&) = delete;
    guarded_output& operator=(const guarded_output&) = delete;
};

run_result convert_files(const hex_input& input, std::string_view fnameout, const standard_streams& streams,
                         run_buffers& buffers) {
    guarded_output guarded;
    opened_output opened = open_sim_output(fnameout, input.identity, streams);
    guarded.output = std::move(opened.output);
    if (!opened.status.ok) return opened.status;
    if (run_result status = convert_stream(input, guarded.output, buffers); !status.ok) return status;
    return commit_sim_output(guarded.output);
}

[[noreturn]] void out_of_memory() {
    remove_temporary_now();
    std::fputs("ihex2sim: out of memory\n", stderr);  // stderr is unbuffered: no allocation
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void end_on_exhausted_memory() { std::set_new_handler(out_of_memory); }

run_result run_conversion(std::string_view fname, std::string_view fnameout) {
    if (fname.empty()) return failure("the HEX file name is empty");
    if (fnameout.empty()) return failure("the SIM file name is empty");
    run_buffers buffers;
    const standard_streams streams = claim_standard_streams();
    const opened_input in = open_hex_input(fname, streams);
    run_result status = in.status.ok ? convert_files(in.input, fnameout, streams, buffers) : in.status;
    close_hex_input(in.input);
    return status;
}

}  // namespace ihex2sim
