#include "app/conversion_run.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/foreign_input.hpp"
#include "app/output_naming.hpp"
#include "app/system/input_file.hpp"
#include "app/system/interrupt_cleanup.hpp"
#include "app/system/replaced_output.hpp"
#include "app/system/standard_streams.hpp"
#include "app/system/terminal_output.hpp"
#include "records/block_conversion.hpp"
#include "records/sim_blocks.hpp"
#include "records/whole_pages.hpp"

namespace ihex2sim {
namespace {

constexpr std::size_t input_block_size = std::size_t{256} * 1024;
// A page more than the 256 KiB written at a time, so that the SIM bytes go out in writes of 256
// KiB, whole pages of the file (records/whole_pages.hpp), with the start of the next held back.
constexpr std::size_t output_block_size = std::size_t{256} * 1024 + file_page_size;
// The example names the system's form of a serial port.
const std::string terminal_refusal =
    "will not write binary SIM data to your terminal; name a SIM file, or a board's port (ihex2sim fw.hex " +
    std::string(serial_port_example) + "), or redirect standard output there (> " +
    std::string(serial_port_example) + ")";

// The hint of --verify given its files the wrong way round, or the same file twice.
constexpr std::string_view verify_order = "ihex2sim --verify takes the HEX file first, then the SIM file";

// The report of a run that failed: only its status.
conversion_report failed(run_result status) {
    conversion_report report;
    report.status = std::move(status);
    return report;
}

run_result line_failure(const input_file& input, std::uint64_t line, const line_result& fault) {
    return failure(shown_name(input.name) + ":" + std::to_string(line) + ": " + describe(fault));
}

// The run's two blocks, allocated before any file is opened, so that a lack of memory fails
// the run before it has created anything; the image only for a run that loads it. Left
// uninitialised: a small input then touches only the pages it needs.
struct run_buffers {
    std::unique_ptr<char[]> input = std::make_unique_for_overwrite<char[]>(input_block_size);
    std::unique_ptr<std::uint8_t[]> output =
        std::make_unique_for_overwrite<std::uint8_t[]>(output_block_size);
    std::unique_ptr<sim_image> image;

    explicit run_buffers(bool with_image) {
        if (with_image) image = std::make_unique<sim_image>();
    }
    std::span<char> input_block() const { return {input.get(), input_block_size}; }
    std::span<std::uint8_t> output_block() const { return {output.get(), output_block_size}; }
};

// The input's start read into the input block, and a file of another kind refused, before
// anything is opened to write: a SIM file given as the input is named as such, not as the
// input file that the derived name would replace.
input_start read_hex_start(const input_file& input, const run_buffers& buffers,
                           std::string_view sim_hint = "to read it back use sim2ihex") {
    input_start start = read_input_start(input, buffers.input_block());
    if (start.status.ok)
        start.status = refuse_foreign_hex_input(input, {buffers.input.get(), start.size}, sim_hint);
    return start;
}

// Every line of the input into SIM records, then the end marker, handed to write; a failed
// write leaves its failure in stopped_by. The input's first `held` bytes stand in the input
// block already.
template <class Sink>
conversion_report convert_hex(const input_file& input, std::size_t held, const run_buffers& buffers,
                              conversion_options options, Sink&& write, run_result& stopped_by) {
    started_source read_block{input, stopped_by, held};
    const conversion_result converted =
        convert_blocks(buffers.input_block(), buffers.output_block(), options, read_block, write);
    switch (converted.stop) {
        case conversion_stop::finished: return {{}, converted.counts, converted.dropped, {}, 0};
        case conversion_stop::bad_line: return failed(line_failure(input, converted.line, converted.fault));
        case conversion_stop::source_failed:
        case conversion_stop::sink_failed: break;
    }
    return failed(stopped_by);
}

// Every line of the input into SIM records, then the end marker, into the output; or, to sort,
// into the image, whose records then go to the output in address order.
conversion_report convert_stream(const input_file& input, std::size_t held, replaced_output& output,
                                 const run_buffers& buffers, conversion_options options,
                                 image_options image) {
    run_result stopped_by;  // what a failed read or write left
    const auto write_output = [&](std::span<const std::uint8_t> bytes) {
        stopped_by = output.write(bytes);
        return stopped_by.ok;
    };
    std::optional<sim_image_loader> loader;
    if (buffers.image) {
        clear_image(*buffers.image);  // a run of --split converts into it once for each window
        loader.emplace(sim_image_loader{*buffers.image});
    }
    const auto write_block = [&](std::span<const std::uint8_t> bytes) {
        if (loader) loader->take(bytes);  // the conversion's own records: no fault
        return image.sort || write_output(bytes);
    };
    conversion_report report = convert_hex(input, held, buffers, options, write_block, stopped_by);
    if (report.status.ok && image.sort) {
        const sorted_writing sorted =
            write_sorted_sim(*buffers.image, image.max_record, buffers.output_block(), write_output);
        if (!sorted.ok) report.status = stopped_by;
        report.sorted_records = sorted.records;
    }
    if (report.status.ok && image.summary) report.image = summarise(*buffers.image);
    return report;
}

// The options given, each followed by a space, for a hint that gives the command again.
std::string given_options(const conversion_options& options, const image_options& image) {
    std::string words = options.strict ? "--strict " : "";
    if (options.based) {
        std::array<char, 32> base{};
        std::snprintf(base.data(), base.size(), "%s 0x%08X ", options.clip ? "--window" : "--base",
                      static_cast<unsigned>(options.base));
        words += base.data();
    }
    // With --sort the record size is the sorted records'; the conversion's stays 72.
    const std::uint8_t max_record = image.sort ? image.max_record : options.max_record;
    if (max_record != sim_max_data) words += "--max-record " + std::to_string(max_record) + " ";
    if (image.sort) words += "--sort ";
    return words + (options.count ? "-v " : "");
}

// A --window run counts what it keeps and drops, to see whether it kept any data byte.
conversion_options counted_if_window(conversion_options options) {
    options.count = options.count || options.clip;
    return options;
}

// A window that kept no data byte of an image that has some fails the run: its SIM file would
// load nothing, and the user may not see why.
run_result window_kept_data(const input_file& input, const conversion_report& report,
                            const conversion_options& options) {
    if (!options.clip || report.counts.data_bytes != 0 || report.dropped.bytes == 0) return {};
    return failure(shown_name(input.name) + ": " + no_data_in_window(options.base, report.dropped));
}

conversion_report convert_files(const input_file& input, std::string_view fnameout,
                                const standard_streams& streams, const run_buffers& buffers,
                                conversion_options options, image_options image) {
    const input_start start = read_hex_start(input, buffers);
    if (!start.status.ok) return failed(start.status);
    // The rest of the input block, not yet read into, holds the start of an existing SIM file
    // while it is looked at: a HEX file named as the SIM file by mistake is not replaced.
    const replace_check check{kept_format::intel_hex, buffers.input_block().subspan(input_start_size),
                              each_file_hint("ihex2sim", given_options(options, image), input.name, fnameout),
                              terminal_refusal};
    replaced_output output;
    if (run_result opened = output.open(fnameout, input.identity, streams, check); !opened.ok)
        return failed(opened);
    conversion_report report =
        convert_stream(input, start.size, output, buffers, counted_if_window(options), image);
    if (report.status.ok) report.status = window_kept_data(input, report, options);
    if (report.status.ok) report.status = output.commit();
    return report;
}

struct window_survey {
    run_result status;
    std::vector<std::uint32_t> windows;  // the bases of the 64 KiB windows that hold data, ascending
};

// The first pass of --split: every line read under the run's rules, and the windows that hold
// data bytes, from the bytes a window at 0 keeps and drops.
window_survey survey_windows(const input_file& input, std::size_t held, const run_buffers& buffers,
                             conversion_options options) {
    options.count = true;
    options.based = true;
    options.clip = true;
    options.base = 0;
    options.max_record = sim_max_data;
    run_result stopped_by;
    const conversion_report surveyed = convert_hex(
        input, held, buffers, options, [](std::span<const std::uint8_t>) { return true; }, stopped_by);
    if (!surveyed.status.ok) return {surveyed.status, {}};
    window_survey survey;
    if (surveyed.counts.data_bytes != 0) survey.windows.push_back(0);
    for (const dropped_bytes::window& window :
         std::span(surveyed.dropped.windows).first(surveyed.dropped.size))
        survey.windows.push_back(static_cast<std::uint32_t>(window.lowest >> 16 << 16));
    if (survey.windows.empty())
        return {
            failure(shown_name(input.name) + ": holds no data bytes, so --split has no SIM file to write"),
            {}};
    if (surveyed.dropped.elsewhere != 0 || survey.windows.size() > most_split_files)
        return {failure(shown_name(input.name) + ": the image holds data in more than " +
                        std::to_string(most_split_files) + " 64 KiB windows; --split writes at most " +
                        std::to_string(most_split_files) + " files (convert some with --window)"),
                {}};
    return survey;
}

run_result changed_while_read(const input_file& input) {
    return failure(shown_name(input.name) +
                   ": changed while it was read; nothing written (run again once it is complete)");
}

// Every window's file is open until all are written: one descriptor each, besides those open
// now, and the run's own still to come (a folder's, a walk's and a check's).
run_result room_for_windows(const input_file& input, std::size_t windows) {
    constexpr std::uint64_t own_descriptors = 8;
    const descriptor_room room = make_room_for_descriptors(windows + own_descriptors);
    if (room.limit >= room.needed) return {};
    const std::string needed = std::to_string(room.needed);
    const std::string obstacle =
        room.hard < room.needed ? " (the hard limit is " + std::to_string(room.hard) + ")" : "";
    return failure(shown_name(input.name) + ": --split holds its " + std::to_string(windows) +
                   " files open until all are written and needs " + needed +
                   " open files with those open now, but the limit is " + std::to_string(room.limit) +
                   obstacle + "; raise it (ulimit -n " + needed + ") or convert some windows with --window");
}

// Puts every written file in place, interrupts held off meanwhile so that a signal waits until
// all are; the first that fails stops the rest, which are discarded, and takes back those
// before it, last first, where the system could place them so.
run_result commit_all(std::span<const std::unique_ptr<replaced_output>> outputs) {
    const interrupts_held held;
    for (std::size_t placed = 0; placed < outputs.size(); ++placed) {
        if (run_result status = outputs[placed]->place(); !status.ok) {
            while (placed-- > 0) outputs[placed]->take_back();
            return status;
        }
    }
    run_result status;
    for (const std::unique_ptr<replaced_output>& output : outputs)
        if (run_result finished = output->finish(); status.ok) status = std::move(finished);
    return status;
}

// The SIM file's records into the image; a fault of the file in words. A file of another kind
// (the HEX file named twice, say) is named as such first.
run_result load_sim_file(const input_file& input, const run_buffers& buffers, sim_image& image) {
    const input_start start = read_input_start(input, buffers.input_block());
    if (!start.status.ok) return start.status;
    if (run_result foreign = refuse_foreign_sim_input(input, {buffers.input.get(), start.size}, verify_order);
        !foreign.ok)
        return foreign;
    run_result stopped_by;
    started_source read_block{input, stopped_by, start.size};
    const auto load = [&](const sim_record_view& record) {
        load_into_image(image, record.address, record.data);
        return true;
    };
    const std::span<char> block = buffers.input_block();
    const sim_reading_result read =
        read_sim_blocks({reinterpret_cast<std::uint8_t*>(block.data()), block.size()}, read_block, load);
    if (read.stop == sim_reading_stop::bad_file)
        return failure(shown_name(input.name) + ": " + describe(read.fault));
    return read.stop == sim_reading_stop::finished ? run_result{} : stopped_by;
}

// "0x2041" or "0x8000-0x80FF", and with a base what they stand for: "0x2041 (0x08002041)".
std::string sim_addresses(address_range where, const conversion_options& options) {
    const auto print = [](std::uint64_t first, std::uint64_t last, int digits) {
        std::array<char, 32> text{};
        if (first == last)
            std::snprintf(text.data(), text.size(), "0x%0*llX", digits,
                          static_cast<unsigned long long>(first));
        else
            std::snprintf(text.data(), text.size(), "0x%0*llX-0x%0*llX", digits,
                          static_cast<unsigned long long>(first), digits,
                          static_cast<unsigned long long>(last));
        return std::string(text.data());
    };
    const std::string sim = print(where.start, where.end - 1, 4);
    if (!options.based) return sim;
    return sim + " (" +
           print(std::uint64_t{options.base} + where.start, std::uint64_t{options.base} + where.end - 1, 8) +
           ")";
}

// "fw.sim: 0x2041: the SIM file writes 0x3C, the HEX file 0x3D", "fw.sim: 0x8000-0x80FF: only in
// the HEX file". The first image is the HEX file's.
run_result difference_failure(std::string_view simname, const image_difference& difference,
                              const conversion_options& options) {
    const std::string where = shown_name(simname) + ": " + sim_addresses(difference.where, options);
    switch (difference.side) {
        case image_side::both: {
            std::array<char, 64> values{};
            std::snprintf(values.data(), values.size(), ": the SIM file writes 0x%02X, the HEX file 0x%02X",
                          unsigned{difference.second}, unsigned{difference.first});
            return failure(where + values.data());
        }
        case image_side::first_only: return failure(where + ": only in the HEX file");
        case image_side::second_only: break;
    }
    return failure(where + ": only in the SIM file");
}

// The HEX file converted into the first image, the SIM file loaded into the second, compared.
run_result verify_files(const input_file& hex, const input_file& sim, const run_buffers& buffers,
                        sim_image& sim_loaded, conversion_options options) {
    const input_start start = read_hex_start(hex, buffers, verify_order);
    if (!start.status.ok) return start.status;
    run_result stopped_by;
    sim_image_loader loader{*buffers.image};
    const auto load = [&](std::span<const std::uint8_t> bytes) { return loader.take(bytes); };
    const conversion_report converted =
        convert_hex(hex, start.size, buffers, counted_if_window(options), load, stopped_by);
    if (!converted.status.ok) return converted.status;
    if (run_result kept = window_kept_data(hex, converted, options); !kept.ok) return kept;
    if (run_result loaded = load_sim_file(sim, buffers, sim_loaded); !loaded.ok) return loaded;
    const image_difference difference = first_difference(*buffers.image, sim_loaded);
    return difference.found ? difference_failure(sim.name, difference, options) : run_result{};
}

}  // namespace

conversion_report run_conversion(std::string_view fname, std::string_view fnameout,
                                 conversion_options options, image_options image) {
    if (fname.empty()) return failed(failure("the HEX file name is empty"));
    if (fnameout.empty()) return failed(failure("the SIM file name is empty"));
    // As gzip does: raw bytes on the terminal the user works at can leave it in a bad state, by
    // any name (the output's open refuses a named one). Another terminal named as a file, or
    // standard output sent to one (a serial port), is written: that is asked for.
    if (fnameout == "-" && standard_output_is_users_terminal()) return failed(failure(terminal_refusal));
    const run_buffers buffers(image.sort || image.summary);
    const standard_streams streams = claim_standard_streams();
    const opened_input in = open_input_file(fname, streams, given_options(options, image));
    conversion_report report = in.status.ok
                                   ? convert_files(in.input, fnameout, streams, buffers, options, image)
                                   : failed(in.status);
    return report;
}

std::string describe(const conversion_report& report, const conversion_options& options,
                     const image_options& image) {
    std::string text = describe(report.counts) + describe(report.dropped);
    if (image.sort)
        text += "; written sorted in " + std::to_string(report.sorted_records) +
                (report.sorted_records == 1 ? " SIM record" : " SIM records");
    text += "; " + describe(report.image);
    if (options.based) {
        std::array<char, 48> note{};
        std::snprintf(note.data(), note.size(), "; SIM address 0x0000 is 0x%08X",
                      static_cast<unsigned>(options.base));
        text += note.data();
    }
    return text;
}

split_report run_split(std::string_view fname, std::string_view simname, conversion_options options,
                       image_options image) {
    if (fname.empty()) return {failure("the HEX file name is empty"), {}};
    if (simname.empty()) return {failure("the SIM file name is empty"), {}};
    if (run_result directory = refuse_directory_name(simname); !directory.ok)
        return {failure(directory.message + "; --split makes its files' names from a SIM file's: name one "
                                            "in that directory (DIR/fw.sim)"),
                {}};
    if (run_result special = refuse_special_file_name(simname); !special.ok)
        return {failure(special.message + "; --split makes its files' names from a SIM file's: name one "
                                          "(fw.sim)"),
                {}};
    const run_buffers buffers(image.sort || image.summary);
    const standard_streams streams = claim_standard_streams();
    const replace_check kept_hex{
        kept_format::intel_hex,
        buffers.input_block(),
        each_file_hint("ihex2sim", "--split " + given_options(options, image), fname, simname),
        {}};
    if (run_result kept = refuse_kept_file(simname, kept_hex, streams); !kept.ok) return {kept, {}};
    opened_input in = open_input_file(fname, streams);
    if (!in.status.ok) return {in.status, {}};
    // A file of another kind is refused from its start, before a pipe is copied: /dev/zero
    // would fill the temporary folder first.
    std::optional<std::uint64_t> start = input_position(in.input);
    const input_start hex_start = read_hex_start(in.input, buffers);
    if (!hex_start.status.ok) return {hex_start.status, {}};
    std::size_t held = hex_start.size;
    // A pipe is read once, into a copy that is read again for each window.
    if (!start) {
        if (run_result spooled = spool_input(in.input, buffers.input_block(), held); !spooled.ok)
            return {spooled, {}};
        start = 0;
        held = 0;
    }
    // Each window reads the file again: one written meanwhile would give files of two images,
    // or empty ones, so a change of the file, or a window found empty, fails the run.
    const std::optional<input_stamp> read_as = stamp_of(in.input);
    const auto changed = [&] { return stamp_of(in.input) != read_as; };
    const window_survey survey = survey_windows(in.input, held, buffers, options);
    if (!survey.status.ok) return {survey.status, {}};
    if (changed()) return {changed_while_read(in.input), {}};
    if (run_result room = room_for_windows(in.input, survey.windows.size()); !room.ok) return {room, {}};
    const std::optional<output_folder> folder = shared_output_folder(simname);
    split_report report;
    std::vector<std::unique_ptr<replaced_output>> outputs;
    for (const std::uint32_t window : survey.windows) {
        if (!seek_input(in.input, *start))
            return {failure(shown_name(in.input.name) + ": cannot read it again for the next window"), {}};
        const std::string name = window_file_name(simname, window);
        conversion_options windowed = options;
        windowed.based = true;
        windowed.clip = true;
        windowed.base = window;
        windowed.count = true;  // a window that the survey found and this pass finds empty: a change
        const replace_check check{kept_format::intel_hex, buffers.input_block(), {}, terminal_refusal};
        outputs.push_back(std::make_unique<replaced_output>());
        replaced_output& output = *outputs.back();
        if (run_result opened =
                output.open(name, in.input.identity, streams, check, folder ? &*folder : nullptr);
            !opened.ok)
            return {opened, {}};
        conversion_report converted = convert_stream(in.input, 0, output, buffers, windowed, image);
        if (!converted.status.ok) return {converted.status, {}};
        if (converted.counts.data_bytes == 0 || changed()) return {changed_while_read(in.input), {}};
        converted.dropped = {};  // in the other files
        report.lines.push_back(shown_name(name) + ": " + describe(converted, windowed, image));
    }
    report.status = commit_all(outputs);
    return report;
}

run_result run_verification(std::string_view fname, std::string_view simname, conversion_options options) {
    if (fname.empty()) return failure("the HEX file name is empty");
    if (simname.empty()) return failure("the SIM file name is empty");
    const run_buffers buffers(true);
    const auto sim_loaded = std::make_unique<sim_image>();
    const standard_streams streams = claim_standard_streams();
    const opened_input hex = open_input_file(fname, streams);
    if (!hex.status.ok) return hex.status;
    const opened_input sim = open_input_file(simname, streams);
    return sim.status.ok ? verify_files(hex.input, sim.input, buffers, *sim_loaded, options) : sim.status;
}

}  // namespace ihex2sim
