#include "app/sim_reading_run.hpp"

#include <array>
#include <memory>
#include <optional>

#include "app/system/input_file.hpp"
#include "app/system/replaced_output.hpp"
#include "records/sim_blocks.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t input_block_size = std::size_t{256} * 1024;
constexpr std::size_t output_block_size = std::size_t{256} * 1024;

// The run's blocks, allocated before any file is opened, so that a lack of memory fails the
// run before it has created anything; the address map only for --list.
struct reading_buffers {
    std::unique_ptr<std::uint8_t[]> input = std::make_unique_for_overwrite<std::uint8_t[]>(input_block_size);
    std::unique_ptr<char[]> output;
    std::unique_ptr<address_map> map;

    explicit reading_buffers(sim_reading_mode mode) {
        if (mode != sim_reading_mode::check)
            output = std::make_unique_for_overwrite<char[]>(output_block_size);
        if (mode == sim_reading_mode::list) map = std::make_unique<address_map>();
    }
    std::span<std::uint8_t> input_block() const { return {input.get(), input_block_size}; }
    std::span<char> output_block() const { return {output.get(), output_block_size}; }
};

// Blocks of the SIM file, and where a failed read is kept.
struct block_source {
    const input_file& input;
    run_result& stopped_by;

    std::optional<std::size_t> operator()(std::span<std::uint8_t> into) {
        const read_result got = read_input(input, {reinterpret_cast<char*>(into.data()), into.size()});
        if (got.error == 0) return got.size;
        stopped_by = system_failure(input.name, "cannot read", got.error);
        return std::nullopt;
    }
};

// Text into the output, and where a failed write is kept.
struct text_sink {
    replaced_output& output;
    run_result& stopped_by;

    bool operator()(std::span<const char> text) {
        stopped_by = output.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return stopped_by.ok;
    }
};

sim_reading_report reported(const input_file& input, const sim_reading_result& result,
                            run_result stopped_by) {
    switch (result.stop) {
        case sim_reading_stop::finished: return {{}, result.records, result.data_bytes};
        case sim_reading_stop::bad_file:
            return {failure(shown_name(input.name) + ": " + describe(result.fault))};
        case sim_reading_stop::source_failed:
        case sim_reading_stop::sink_failed: break;
    }
    return {std::move(stopped_by)};
}

sim_reading_report check_stream(const input_file& input, const reading_buffers& buffers) {
    run_result stopped_by;
    const sim_reading_result result = read_sim_blocks(buffers.input_block(), block_source{input, stopped_by},
                                                      [](const sim_record_view&) { return true; });
    return reported(input, result, std::move(stopped_by));
}

// The conversion, with the AVX2 writer where the run chose that kernel.
sim_reading_result convert_stream(const reading_buffers& buffers, sim_reading_options options,
                                  block_source& source, text_sink& sink) {
#if IHEX2SIM_X86_KERNELS
    if (options.kernel == hex_kernel::avx2)
        return convert_sim_blocks_avx2(buffers.input_block(), buffers.output_block(), options.end, source,
                                       sink);
#endif
    return convert_sim_blocks(buffers.input_block(), buffers.output_block(), options.end, source, sink);
}

sim_reading_report write_stream(const input_file& input, replaced_output& output,
                                const reading_buffers& buffers, sim_reading_options options) {
    run_result stopped_by;
    block_source source{input, stopped_by};
    text_sink sink{output, stopped_by};
    const sim_reading_result result =
        options.mode == sim_reading_mode::list
            ? list_sim_blocks(buffers.input_block(), buffers.output_block(), *buffers.map, source, sink)
            : convert_stream(buffers, options, source, sink);
    return reported(input, result, std::move(stopped_by));
}

sim_reading_report write_file(const input_file& input, std::string_view fnameout,
                              const standard_streams& streams, const reading_buffers& buffers,
                              sim_reading_options options) {
    // A SIM file named as the HEX file by mistake is not replaced.
    std::array<char, 16> start{};
    replaced_output output;
    if (run_result opened = output.open(fnameout, input.identity, streams, {kept_format::sim_file, start});
        !opened.ok)
        return {opened};
    sim_reading_report report = write_stream(input, output, buffers, options);
    if (report.status.ok) report.status = output.commit();
    return report;
}

}  // namespace

sim_reading_report run_sim_reading(std::string_view fname, std::string_view fnameout,
                                   sim_reading_options options) {
    if (fname.empty()) return {failure("the SIM file name is empty")};
    if (options.mode == sim_reading_mode::convert && fnameout.empty())
        return {failure("the HEX file name is empty")};
    const reading_buffers buffers(options.mode);
    const standard_streams streams = claim_standard_streams();
    const opened_input in = open_input_file(fname, streams);
    sim_reading_report report;
    if (!in.status.ok)
        report = {in.status};
    else if (options.mode == sim_reading_mode::check)
        report = check_stream(in.input, buffers);
    else
        report = write_file(in.input, options.mode == sim_reading_mode::list ? "-" : fnameout, streams,
                            buffers, options);
    return report;
}

std::string describe_reading(const sim_reading_report& report) {
    return std::to_string(report.records) + (report.records == 1 ? " record, " : " records, ") +
           std::to_string(report.data_bytes) + (report.data_bytes == 1 ? " data byte" : " data bytes");
}

}  // namespace ihex2sim
