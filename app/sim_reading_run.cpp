#include "app/sim_reading_run.hpp"

#include <array>
#include <memory>
#include <optional>

#include "app/foreign_input.hpp"
#include "app/output_naming.hpp"
#include "app/system/input_file.hpp"
#include "app/system/replaced_output.hpp"
#include "records/sim_blocks.hpp"
#include "records/whole_pages.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t input_block_size = std::size_t{256} * 1024;
// A page more than the 256 KiB written at a time, so that the text goes out in writes of 256 KiB,
// whole pages of the file (records/whole_pages.hpp), with the start of the next line held back.
constexpr std::size_t output_block_size = std::size_t{256} * 1024 + file_page_size;

// The run's blocks, allocated before any file is opened, so that a lack of memory fails the
// run before it has created anything; the address map only for --list.
struct reading_buffers {
    std::unique_ptr<std::uint8_t[]> input = std::make_unique_for_overwrite<std::uint8_t[]>(input_block_size);
    std::unique_ptr<char[]> output;
    std::unique_ptr<address_map> map;

    // Check mode allocates neither the output block nor the map, so both pointers stay null there.
    explicit reading_buffers(sim_reading_mode mode) {
        if (mode != sim_reading_mode::check)
            output = std::make_unique_for_overwrite<char[]>(output_block_size);
        if (mode == sim_reading_mode::list) map = std::make_unique<address_map>();
    }
    std::span<std::uint8_t> input_block() const { return {input.get(), input_block_size}; }
    // Not for check mode: the pointer is null then, while the span would still claim 262144 chars.
    std::span<char> output_block() const { return {output.get(), output_block_size}; }
};

// Text into the output, and where a failed write is kept.
struct text_sink {
    replaced_output& output;
    run_result& stopped_by;

    // Each write overwrites stopped_by, so after a good one it holds an ok result.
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

sim_reading_report check_stream(const input_file& input, std::size_t held, const reading_buffers& buffers) {
    run_result stopped_by;
    const sim_reading_result result =
        read_sim_blocks(buffers.input_block(), started_source{input, stopped_by, held},
                        [](const sim_record_view&) { return true; });
    return reported(input, result, std::move(stopped_by));
}

sim_reading_report write_stream(const input_file& input, std::size_t held, replaced_output& output,
                                const reading_buffers& buffers, sim_reading_options options) {
    run_result stopped_by;
    started_source source{input, stopped_by, held};
    text_sink sink{output, stopped_by};
    const sim_reading_result result =
        options.mode == sim_reading_mode::list
            ? list_sim_blocks(buffers.input_block(), buffers.output_block(), *buffers.map, source, sink)
            : convert_sim_blocks(options.kernel, buffers.input_block(), buffers.output_block(), options.end,
                                 source, sink);
    return reported(input, result, std::move(stopped_by));
}

// The options given, each followed by a space, for a hint that gives the command again.
std::string given_options(const sim_reading_options& options) {
    const std::string mode = options.mode == sim_reading_mode::check  ? "--check "
                             : options.mode == sim_reading_mode::list ? "--list "
                                                                      : "";
    return mode + (options.end == line_end::crlf ? "--crlf " : "");
}

sim_reading_report write_file(const input_file& input, std::size_t held, std::string_view fnameout,
                              const standard_streams& streams, const reading_buffers& buffers,
                              sim_reading_options options) {
    // A SIM file named as the HEX file by mistake is not replaced. HEX text may go to the user's
    // terminal.
    std::array<char, 16> start{};
    replaced_output output;
    const replace_check check{kept_format::sim_file,
                              start,
                              each_file_hint("sim2ihex", given_options(options), input.name, fnameout),
                              {}};
    if (run_result opened = output.open(fnameout, input.identity, streams, check); !opened.ok)
        return {opened};
    sim_reading_report report = write_stream(input, held, output, buffers, options);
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
    const opened_input in = open_input_file(fname, streams, given_options(options));
    sim_reading_report report;
    if (!in.status.ok) {
        report = {in.status};
    } else {
        // Before the output is opened: a HEX file given as the input is named as such.
        const std::span<std::uint8_t> block = buffers.input_block();
        const std::span<char> text{reinterpret_cast<char*>(block.data()), block.size()};
        const input_start start = read_input_start(in.input, text);
        const run_result foreign =
            start.status.ok ? refuse_foreign_sim_input(in.input, {text.data(), start.size}) : start.status;
        if (!foreign.ok)
            report = {foreign};
        else if (options.mode == sim_reading_mode::check)
            report = check_stream(in.input, start.size, buffers);
        else
            report = write_file(in.input, start.size, options.mode == sim_reading_mode::list ? "-" : fnameout,
                                streams, buffers, options);
    }
    return report;
}

std::string describe_reading(const sim_reading_report& report) {
    return std::to_string(report.records) + (report.records == 1 ? " record, " : " records, ") +
           std::to_string(report.data_bytes) + (report.data_bytes == 1 ? " data byte" : " data bytes");
}

}  // namespace ihex2sim
