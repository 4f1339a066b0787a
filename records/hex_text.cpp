#include "records/hex_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "records/hex_digits.hpp"
#include "records/kernels/avx2.hpp"
#include "records/kernels/portable.hpp"
#include "records/kernels/sse2.hpp"
#include "records/line_pieces.hpp"

namespace ihex2sim {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char ctrl_z = '\x1a';

// Sixteen bytes, so that it comes back in two registers.
struct usual_line {
    std::size_t taken = 0;  // bytes of the block with the line end; 0: not of the usual shape
    std::uint16_t written = 0;
    std::uint16_t address = 0;
    std::uint8_t len = 0;
    std::uint8_t typ = 0;
    bool off_row = false;  // strict: right, but not going on from the row of records before it
};

// Characters past a line's checksum that the usual path reads: the line end, and what the
// kernel's steps may read past the digits.
template <class kernel>
constexpr std::size_t line_reach = std::max<std::size_t>(kernel::over_read, 2);

constexpr std::size_t shortest_line = 11;  // mark, 8 header digits, 2 checksum digits

// The length of the line end at p, CRLF (the usual) or LF, or 0 when there is none.
[[gnu::always_inline]] inline std::size_t line_ending(const char* p) {
    const std::size_t cr = p[0] == carriage_return ? 1 : 0;
    return p[cr] == line_feed ? cr + 1 : 0;
}

// The SIM header of a record of `count` data bytes at address: five bytes, in a store of four
// and one where the byte order allows.
[[gnu::always_inline]] inline void put_sim_header(std::uint8_t* record, std::size_t count,
                                                  std::uint16_t address) {
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint32_t lead = std::uint32_t{sim_lead} | static_cast<std::uint32_t>(count + 3) << 8 |
                                   std::uint32_t{sim_tag} << 16 | std::uint32_t{address} >> 8 << 24;
        std::memcpy(record, &lead, sizeof lead);
    } else {
        record[0] = sim_lead;
        record[1] = static_cast<std::uint8_t>(count + 3);
        record[2] = sim_tag;
        record[3] = static_cast<std::uint8_t>(address >> 8);
    }
    record[4] = static_cast<std::uint8_t>(address);
}

// The trailer, FF FF FF, in one store of four bytes: the fourth is the next record's or room.
[[gnu::always_inline]] inline void put_sim_trailer(std::uint8_t* trailer) {
    constexpr std::uint32_t ones = 0xFFFFFFFF;
    std::memcpy(trailer, &ones, sizeof ones);
}

// The trailer, FF FF FF, and the next record's lead, in one store of four bytes.
[[gnu::always_inline]] inline void put_sim_trailer_and_lead(std::uint8_t* trailer) {
    constexpr std::array<std::uint8_t, 4> bytes = {0xFF, 0xFF, 0xFF, sim_lead};
    std::memcpy(trailer, bytes.data(), bytes.size());
}

// The SIM records of a data record longer than sim_max_data from its bytes, decoded in a row
// at out + 1 (count, address, type, data): each later chunk moved up to its record, the last
// first, as each moves over the start of the next, and framed there; the first record framed in
// place. Returns the records' size.
template <class kernel>
[[gnu::always_inline]] inline std::size_t frame_split_records(std::uint8_t* out, std::uint8_t len,
                                                              std::uint16_t address) {
    constexpr std::size_t full_record = sim_record_size(sim_max_data);
    std::size_t done = (std::size_t{len} - 1) / sim_max_data * sim_max_data;  // before the last chunk
    const std::size_t last = len - done;
    std::uint8_t* record = out + done / sim_max_data * full_record;
    kernel::move_up(record + sim_header_size, out + sim_header_size + done, last);
    put_sim_header(record, last, static_cast<std::uint16_t>(address + done));
    put_sim_trailer(record + sim_header_size + last);
    const std::size_t written = static_cast<std::size_t>(record - out) + sim_record_size(last);
    while (done > sim_max_data) {
        done -= sim_max_data;
        record -= full_record;
        kernel::move_up(record + sim_header_size, out + sim_header_size + done, sim_max_data);
        put_sim_header(record, sim_max_data, static_cast<std::uint16_t>(address + done));
        put_sim_trailer_and_lead(record + sim_header_size + sim_max_data);
    }
    put_sim_header(out, sim_max_data, address);
    put_sim_trailer_and_lead(out + sim_header_size + sim_max_data);
    return written;
}

// A line of the usual shape, ':', 8 + 2n + 2 digits and LF or CRLF, seen whole in the block,
// is converted straight from it; a line of any other shape is left to the general path. Every
// character before the line end is a digit, so the general path would see the very same line.
//
// The kernel decodes the line whole from the character after the mark: the header's bytes,
// the data and the checksum land at out + 1, so that the data stand where the SIM record
// holds them and only the header is written again. Under the strict rules the kernel sums the
// bytes as it decodes them: a right record sums to 0. A kernel's steps read and write past the
// line: the block must hold the kernel's over_read characters past it (lines nearer the
// block's end take the general path), and out must have min_text_output bytes.
//
// The mode is a template parameter: the default mode's loop holds none of the checks and
// counts of the others. So is the number of the kernel's steps past the head, where the kernel
// writes runs of that many out (run_of_any_steps: as many as the line needs): then a line of
// any length is decoded without a loop or a branch on its length. Always inlined: as a call of
// its own it costs the loop a fifth more.
template <class kernel, conversion_options mode, bool near_end, std::size_t steps>
[[gnu::always_inline]] inline usual_line finish_usual_line(const char* p, std::size_t available,
                                                           std::uint8_t* out,
                                                           const typename kernel::head& head,
                                                           const typename kernel::constants& k,
                                                           write_once_run& row, std::uint8_t len,
                                                           std::uint8_t typ, std::uint16_t address) {
    constexpr bool with_sum = mode.strict;
    const std::size_t body = shortest_line + 2 * std::size_t{len};
    if (near_end && available < body + line_reach<kernel>) return {};
    const std::size_t ending = line_ending(p + body);
    if (ending == 0) return {};
    // Whether these steps can hold a record of more than sim_max_data bytes: one that is split.
    constexpr bool may_split =
        steps == run_of_any_steps || kernel::head_bytes + steps * kernel::step_bytes > 5 + sim_max_data;
    const bool split = may_split && len > sim_max_data;
    if (split && typ != data_type) return {};  // the general path skips it
    // Count, address, type, data and checksum, in a row from out + 1.
    const std::size_t bytes = 5 + std::size_t{len};
    typename kernel::digits digits = kernel::start(k);
    kernel::template take_head<with_sum, steps != 0>(digits, head, bytes, k);
    if constexpr (steps != 0)
        kernel::template decode_run<with_sum, steps>(p + 1 + 2 * kernel::head_bytes,
                                                     out + 1 + kernel::head_bytes, bytes - kernel::head_bytes,
                                                     digits, k);
    if (!kernel::template right<with_sum>(digits, k)) return {};
    std::size_t written = 0;
    if (split) {
        written = frame_split_records<kernel>(out, len, address);
    } else {
        kernel::put_sim_header(out, head, len, k);
        put_sim_trailer(out + sim_header_size + len);
        // A branch the processor predicts, so that the next record's place does not wait for
        // this one's decoding.
        written = sim_record_size(len);
        if (typ != data_type) [[unlikely]] {
            asm volatile("");
            written = 0;
        }
    }
    // Under the strict rules, whether the record goes on from the row of records before it, and
    // then is taken into it: tested here, where its length may be a constant.
    const bool off_row = mode.strict && !write_once_in_row(row, address, len);
    return {body + ending, static_cast<std::uint16_t>(written), address, len, typ, off_row};
}

// The fewest of the kernel's steps past the head that hold a record of len data bytes, where
// the kernel writes that many out; else run_of_any_steps.
template <class kernel>
constexpr std::size_t steps_past_head(std::size_t len) {
    for (std::size_t steps = 0; steps < kernel::written_out_steps; ++steps)
        if (5 + len <= kernel::head_bytes + steps * kernel::step_bytes) return steps;
    return run_of_any_steps;
}

// The record's steps past the head as a constant, for each count the kernel writes out.
template <class kernel, conversion_options mode, bool near_end, std::size_t steps = 0>
[[gnu::always_inline]] inline usual_line finish_in_steps(const char* p, std::size_t available,
                                                         std::uint8_t* out, const typename kernel::head& head,
                                                         const typename kernel::constants& k,
                                                         write_once_run& row, std::uint8_t len,
                                                         std::uint8_t typ, std::uint16_t address) {
    if constexpr (steps < kernel::written_out_steps) {
        if (len <= kernel::head_bytes + steps * kernel::step_bytes - 5)
            return finish_usual_line<kernel, mode, near_end, steps>(p, available, out, head, k, row, len, typ,
                                                                    address);
        return finish_in_steps<kernel, mode, near_end, steps + 1>(p, available, out, head, k, row, len, typ,
                                                                  address);
    } else {
        return finish_usual_line<kernel, mode, near_end, run_of_any_steps>(p, available, out, head, k, row,
                                                                           len, typ, address);
    }
}

// The decoded length of a line, or the length of the line before, run_len, where the two are the
// same (a branch the processor predicts): all that follows from it, down to the next line's
// place, then need not wait for this line's decoding, nor the next line's decoding for this
// one's. The empty asm statements keep the compiler from taking the decoded length for the
// equal one.
[[gnu::always_inline]] inline std::uint8_t predicted_length(std::uint8_t decoded, std::uint8_t& run_len) {
    std::uint8_t len = run_len;
    std::uint8_t expected = run_len;
    asm("" : "+r"(len), "+r"(expected));
    if (decoded != expected) [[unlikely]] {
        asm volatile("");
        run_len = decoded;
        len = decoded;
    }
    return len;
}

// The address of a data record of `len` bytes that ends by FFFF from the header's bytes
// (count, address high byte first, type), and more than 0x10000 - len for any other header:
// read as one number, type, count and address from the high byte down, so that one test takes a
// line under the strict rules.
[[gnu::always_inline]] inline std::uint32_t strict_address(std::uint32_t header, std::uint8_t len) {
    return std::rotr(header, 8) - (std::uint32_t{len} << 16);
}

// The lengths the kernel compiles as constants (its constant_lengths: the loop of its words or
// steps then unrolled, and nothing of such a line waits for its decoding), before the others.
// Under the strict rules the usual path takes only data records it can see are right, and
// leaves every other line to the general path, which names the fault: for a constant length,
// one test of the header tells the length, the type and the place.
template <class kernel, conversion_options mode, bool near_end, std::size_t at = 0>
[[gnu::always_inline]] inline usual_line finish_line(const char* p, std::size_t available, std::uint8_t* out,
                                                     const typename kernel::head& head,
                                                     const typename kernel::constants& k, write_once_run& row,
                                                     std::uint32_t header, std::uint8_t& run_len,
                                                     std::uint8_t typ) {
    const auto len = static_cast<std::uint8_t>(header >> 24);
    if constexpr (at < kernel::constant_lengths.size()) {
        constexpr std::uint8_t constant = kernel::constant_lengths[at];
        constexpr std::size_t steps = steps_past_head<kernel>(constant);
        if constexpr (mode.strict) {
            const std::uint32_t address = strict_address(header, constant);
            if (address <= 0x10000u - constant)
                return finish_usual_line<kernel, mode, near_end, steps>(
                    p, available, out, head, k, row, constant, typ, static_cast<std::uint16_t>(address));
        } else if (len == constant) {
            return finish_usual_line<kernel, mode, near_end, steps>(
                p, available, out, head, k, row, constant, typ, static_cast<std::uint16_t>(header >> 8));
        }
        return finish_line<kernel, mode, near_end, at + 1>(p, available, out, head, k, row, header, run_len,
                                                           typ);
    } else {
        const std::uint32_t address = mode.strict ? strict_address(header, len) : header >> 8 & 0xFFFF;
        if (mode.strict && address + len > 0x10000u) return {};
        return finish_in_steps<kernel, mode, near_end>(p, available, out, head, k, row,
                                                       predicted_length(len, run_len), typ,
                                                       static_cast<std::uint16_t>(address));
    }
}

template <class kernel, conversion_options mode, bool near_end>
[[gnu::always_inline]] inline usual_line convert_usual_line(const char* p, std::size_t available,
                                                            std::uint8_t* out,
                                                            const typename kernel::constants& k,
                                                            write_once_run& row, std::uint8_t& run_len) {
    if ((near_end && available <= 2 * kernel::head_bytes) || p[0] != ':') return {};
    const typename kernel::head head = kernel::template decode_head<mode.strict>(p + 1, out + 1, k);
    // Count, address and type from one load: the compiler takes them from the head's register.
    std::uint32_t raw;
    std::memcpy(&raw, out + 1, sizeof raw);
    constexpr bool little = std::endian::native == std::endian::little;
    const std::uint32_t header = little ? __builtin_bswap32(raw) : raw;  // the count's byte highest
    const std::uint8_t typ = mode.strict ? data_type : static_cast<std::uint8_t>(little ? raw >> 24 : raw);
    return finish_line<kernel, mode, near_end>(p, available, out, head, k, row, header, run_len, typ);
}

// Whether an extended address record (02 or 04) of len bytes, whose data bytes stand at data,
// sets a base other than 0: its value, the first two bytes.
bool sets_a_base(const std::uint8_t* data, std::uint8_t len) {
    const std::size_t value_bytes = std::min<std::size_t>(len, 2);
    return std::any_of(data, data + value_bytes, [](std::uint8_t byte) { return byte != 0; });
}

// The same of a gathered line: a value digit that is not a digit counts as not 0.
bool sets_a_base(std::string_view line, std::uint8_t len) {
    const std::size_t value_bytes = std::min<std::size_t>(len, 2);
    for (std::size_t k = 0; k < value_bytes && data_column + 2 * k + 2 <= line.size(); ++k)
        if (hex_pair(line.data() + data_column + 2 * k) != 0) return true;
    return false;
}

// --verbose without --strict: the bytes a record wrote over others, and an extended address
// that was not applied, which the default mode takes without a word.
void note_default_record(written_map& written, conversion_counts& counts, std::uint8_t typ, std::uint8_t len,
                         std::uint16_t address, bool sets_base) {
    if (typ == data_type) counts.written_over += mark_written(written, address, len);
    if (is_extended_address(typ) && sets_base) ++counts.unapplied;
}

struct usual_run {
    const char* end;  // where the first line of another shape starts
    std::size_t written = 0;
    std::uint64_t lines = 0;
    conversion_counts counts;  // checked runs: of these lines
};

// Lines of the usual shape, for as long as they come and the output has room.
// After an end-of-file record the strict rules leave every line to the general path, and so
// they do a record that writes a byte written before, which the general path names.
template <class kernel, conversion_options mode>
[[gnu::always_inline]] inline usual_run convert_usual_lines(text_state& state, const char* p, const char* end,
                                                            std::span<std::uint8_t> out) {
    usual_run run{.end = p, .counts = {}};
    if (mode.strict && state.end_record) return run;
    // The loop's state in locals and the kernel's constants made once: both stay in registers.
    const typename kernel::constants k = kernel::make_constants();
    const char* at = p;
    std::uint8_t* to = out.data();
    std::uint8_t* const last_room = out.data() + out.size() - min_text_output;  // the caller saw to it
    std::uint64_t lines = 0;
    write_once_run once_run;  // strict: the records taken, marked at the end
    // A line that starts before roomy_end lies in the block with all a kernel may read past it,
    // whatever its length: those lines need no test of the block's end.
    constexpr std::size_t reach = shortest_line + 2 * max_byte_count + line_reach<kernel>;
    const char* const roomy_end = static_cast<std::size_t>(end - p) > reach ? end - reach : p;
    std::uint8_t run_len = 0;  // the length of the line before
    const auto take = [&](const usual_line& line) {
        if (mode.count) run.counts.add(line.typ, line.len, line.address);
        if (mode.count && !mode.strict)
            note_default_record(*state.written, run.counts, line.typ, line.len, line.address,
                                sets_a_base(to + sim_header_size, line.len));
        at += line.taken;
        to += line.written;
        ++lines;
    };
    if constexpr (!mode.strict) {
        while (at < roomy_end && to <= last_room) {
            const usual_line line = convert_usual_line<kernel, mode, false>(at, 0, to, k, once_run, run_len);
            if (line.taken == 0) break;
            take(line);
        }
        while (to <= last_room) {
            const usual_line line = convert_usual_line<kernel, mode, true>(
                at, static_cast<std::size_t>(end - at), to, k, once_run, run_len);
            if (line.taken == 0) break;
            take(line);
        }
    } else {
        // A right line that does not go on from the row is checked against the map after the
        // loops, which then go on: with no call in them, the loops keep the kernel's constants
        // in registers (the compiler saves them around the call, outside the loops). So that
        // they keep more of their own state in registers too, the map and the line number are
        // read from state only there.
        for (;;) {
            usual_line line;
            while (at < roomy_end && to <= last_room) {
                line = convert_usual_line<kernel, mode, false>(at, 0, to, k, once_run, run_len);
                if (line.taken == 0 || line.off_row) goto off_row;
                take(line);
            }
            while (to <= last_room) {
                line = convert_usual_line<kernel, mode, true>(at, static_cast<std::size_t>(end - at), to, k,
                                                              once_run, run_len);
                if (line.taken == 0 || line.off_row) goto off_row;
                take(line);
            }
            break;
        off_row:
            if (line.taken == 0 || !write_once_in_run_anywhere(*state.once, once_run, line.address, line.len,
                                                               state.line + lines))
                break;
            take(line);
        }
        end_run(*state.once, once_run);
    }
    run.end = at;
    run.written = static_cast<std::size_t>(to - out.data());
    run.lines = lines;
    return run;
}

// The usual path with the kernel chosen for the run, its loop compiled for the kernel as a whole.
template <conversion_options mode>
usual_run usual_lines(text_state& state, const char* p, const char* end, std::span<std::uint8_t> out) {
    return run_with_kernel(state.options.kernel, [&]<hex_kernel kernel>() {
        return convert_usual_lines<kernel_line_steps<kernel>, mode>(state, p, end, out);
    });
}

line_output room_at(std::span<std::uint8_t> out, std::size_t written) {
    return line_output(out.data() + written, max_line_output);
}

// What ended the gathering of a line: the block, a line feed, the next record's mark after a CR,
// Ctrl-Z, a full buffer, or a carriage return inside the line under --strict.
enum class gather_stop { open, feed, record_mark, input_end, overlong, stray_cr };

struct gathered {
    const char* stop;  // the first character not taken
    gather_stop how;   // open: the block ended inside the line
};

// Appends characters to the line in state up to the end of the line or of the block,
// dropping carriage returns. What a carriage return means is known at the next character,
// which may stand in the next block: a ':' after it starts the next line (and is left for it),
// any other character but a line feed or Ctrl-Z makes it one inside the line.
gathered gather_line(text_state& state, const char* p, const char* end) {
    while (p < end) {
        const char c = *p++;
        if (c == line_feed) return {p, gather_stop::feed};
        if (c == ctrl_z) return {p, gather_stop::input_end};
        if (c == carriage_return) {
            state.after_cr = true;
            continue;
        }
        if (state.after_cr) {
            if (c == ':') return {p - 1, gather_stop::record_mark};
            if (state.options.strict) return {p - 1, gather_stop::stray_cr};
            state.after_cr = false;
        }
        state.buffer[state.size++] = c;
        if (state.size == state.buffer.size()) return {p, gather_stop::overlong};
    }
    return {p, gather_stop::open};
}

// Under the strict rules, a carriage return inside the line; the ones before it were at its
// end or refused, so it stands right after the characters kept.
line_result stray_carriage_return(const text_state& state) {
    return {.fault = line_fault::carriage_return, .column = static_cast<std::uint16_t>(state.size + 1)};
}

// The SIM address of a data record the line layer has placed: with a base, the distance of its
// first byte kept from it.
std::uint16_t sim_address(const text_state& state, const line_result& line) {
    if (!state.options.based) return line.address;
    return static_cast<std::uint16_t>(state.extended + line.address + line.dropped_before -
                                      state.options.base);
}

// The data bytes of a line's record that a window kept: all of them without one.
std::uint8_t kept_bytes(const line_result& line) {
    return static_cast<std::uint8_t>(line.len - line.dropped_before - line.dropped_after);
}

// The map of the counts without the strict rules, made at its first use.
written_map& counted_map(text_state& state) {
    if (!state.written) state.written = std::make_unique<written_map>();
    return *state.written;
}

// Counts the line's record; of a clipped data record, the part kept and the bytes dropped.
void count_line(text_state& state, const line_result& line, std::string_view text) {
    const conversion_options& options = state.options;
    if (line.typ == data_type && options.clip) {
        state.dropped.add(line.start, line.dropped_before);
        state.dropped.add(line.start + line.len - line.dropped_after, line.dropped_after);
        if (line.dropped) return;
    }
    state.counts.add(line.typ, kept_bytes(line), sim_address(state, line), options.max_record);
    if (!options.strict)
        note_default_record(counted_map(state), state.counts, line.typ, kept_bytes(line),
                            sim_address(state, line), !options.based && sets_a_base(text, line.len));
}

// Under the strict rules, a data record that writes a byte an earlier record wrote: the fault
// that names both lines; else none, and its bytes are marked.
line_result written_before(text_state& state, const line_result& line) {
    if (line.typ != data_type || kept_bytes(line) == 0) return {};
    const std::uint16_t address = sim_address(state, line);
    if (!state.once) state.once = make_write_once_map();  // finish_text may come first
    const write_once_result once = write_once(*state.once, address, kept_bytes(line), state.line);
    if (once.taken) return {};
    const std::uint64_t window = state.options.based ? state.options.base : 0;
    return {.fault = line_fault::written_twice,
            .address = once.address,
            .outside = window + once.address,
            .earlier = once.earlier,
            .based = state.options.based};
}

// The line gathered in state, by the general path.
line_result convert_gathered_line(text_state& state, line_output room) {
    const conversion_options& options = state.options;
    const std::string_view text(state.buffer.data(), state.size);
    const line_result line = convert_line(text, room,
                                          {.strict = options.strict,
                                           .after_end = state.end_record,
                                           .based = options.based,
                                           .window = options.base,
                                           .extended = state.extended,
                                           .segment = state.segment,
                                           .clip = options.clip,
                                           .max_record = options.max_record});
    state.size = 0;
    state.after_cr = false;
    if (line.fault != line_fault::none || !line.record) return line;
    if (options.strict) {
        const line_result twice = written_before(state, line);
        if (twice.fault != line_fault::none) return twice;
    }
    if (line.typ == end_of_file_type) state.end_record = true;
    if (options.count) count_line(state, line, text);
    if (options.based && is_extended_address(line.typ)) {
        state.extended = extended_base(line.typ, line.base);
        state.segment = line.typ == 0x02;
    }
    return line;
}

template <conversion_options mode>
text_result convert_lines(text_state& state, std::string_view block, std::span<std::uint8_t> out) {
    text_result result;
    const char* p = block.data();
    const char* const end = p + block.size();
    while (p < end && !state.ended && out.size() - result.written >= min_text_output) {
        if (!mode.based && state.size == 0 && !state.after_cr) {
            const usual_run run = usual_lines<mode>(state, p, end, out.subspan(result.written));
            p = run.end;
            result.written += run.written;
            state.line += run.lines;
            if (mode.count) state.counts.add(run.counts);
            if (run.lines != 0) continue;
        }
        const line_output room = room_at(out, result.written);
        const gathered line_read = gather_line(state, p, end);
        p = line_read.stop;
        if (line_read.how == gather_stop::open) break;
        const bool nothing_gathered = state.size == 0;
        const line_result line = line_read.how == gather_stop::stray_cr ? stray_carriage_return(state)
                                                                        : convert_gathered_line(state, room);
        if (line.fault != line_fault::none) {
            result.fault = line;
            break;
        }
        result.written += line.sim_size;
        if (line_read.how == gather_stop::input_end) {
            state.ended = true;
            // A Ctrl-Z right after a line feed ends the text there: the last line is the one before.
            if (nothing_gathered && state.line > 1) --state.line;
        } else {
            ++state.line;
        }
    }
    result.consumed = static_cast<std::size_t>(p - block.data());
    return result;
}

// " at 0x1000-0x112B, 0x2000-0x20FF and 0x8000-0x8003", the ranges merged and ascending, the
// first few and "and 7 more ranges"; where a record runs past FFFF its bytes go on at 0:
// " at 0x0000-0x000F and 0xFFF0-0xFFFF, wrapping at 0xFFFF".
std::string data_ranges(const conversion_counts& counts) {
    const std::size_t shown = std::min<std::size_t>(counts.range_count, counts.ranges.size());
    std::string text = " at ";
    for (std::size_t i = 0; i < shown; ++i) {
        std::array<char, 16> range{};
        std::snprintf(range.data(), range.size(), "0x%04X-0x%04X", counts.ranges[i].start,
                      counts.ranges[i].end - 1);
        const bool last = i + 1 == shown && counts.range_count == shown;
        text += (i == 0 ? "" : last ? " and " : ", ") + std::string(range.data());
    }
    const std::uint32_t more = counts.range_count - static_cast<std::uint32_t>(shown);
    if (more != 0) text += " and " + std::to_string(more) + (more == 1 ? " more range" : " more ranges");
    if (counts.end > 0x10000) text += ", wrapping at 0xFFFF";
    return text;
}

// The ranges of the map, for the counts' words.
void put_ranges(conversion_counts& counts, const written_map& written) {
    counts.range_count = totals_of(written).ranges;
    std::uint32_t from = 0;
    for (address_range& range : counts.ranges) {
        range = next_written_range(written, from);
        from = range.end;
    }
}

// "0x00028000-0x00028082": the lowest and highest byte dropped in one window.
std::string extent(const dropped_bytes::window& window) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "0x%08llX-0x%08llX",
                  static_cast<unsigned long long>(window.lowest),
                  static_cast<unsigned long long>(window.highest));
    return text.data();
}

}  // namespace

void dropped_bytes::add(std::uint64_t start, std::uint64_t count) {
    bytes += count;
    while (count != 0) {
        // The part in start's window, and where that window stands in the list, or would.
        const std::uint64_t index = start >> 16;
        const std::uint64_t part = std::min(count, ((index + 1) << 16) - start);
        std::size_t at = 0;
        while (at < size && windows[at].lowest >> 16 < index) ++at;
        const bool listed = at < size && windows[at].lowest >> 16 == index;
        if (!listed && at == most) {
            elsewhere += part;
        } else {
            if (!listed) {
                if (size == most) elsewhere += windows[--size].bytes;  // the highest gives way
                std::copy_backward(windows.begin() + static_cast<std::ptrdiff_t>(at),
                                   windows.begin() + static_cast<std::ptrdiff_t>(size),
                                   windows.begin() + static_cast<std::ptrdiff_t>(size) + 1);
                windows[at] = {start, start, 0};
                ++size;
            }
            window& known = windows[at];
            known.lowest = std::min(known.lowest, start);
            known.highest = std::max(known.highest, start + part - 1);
            known.bytes += part;
        }
        start += part;
        count -= part;
    }
}

std::string no_data_in_window(std::uint32_t base, const dropped_bytes& dropped) {
    std::array<char, 64> window{};
    std::snprintf(window.data(), window.size(), "no data in --window 0x%08X..0x%08X; the data lies at ",
                  static_cast<unsigned>(base), static_cast<unsigned>(base + window_size_minus_one));
    std::string text = window.data();
    constexpr std::size_t shown = 4;
    const std::size_t listed = std::min(dropped.size, shown);
    const bool more = dropped.size > listed || dropped.elsewhere != 0;
    for (std::size_t i = 0; i < listed; ++i) {
        const bool last = i + 1 == listed && !more;
        text += (i == 0 ? "" : last ? " and " : ", ") + extent(dropped.windows[i]);
    }
    if (more) text += " and in other windows";
    std::array<char, 48> hint{};
    std::snprintf(hint.data(), hint.size(), " (try --window 0x%08X, or --split)",
                  static_cast<unsigned>(dropped.windows[0].lowest >> 16 << 16));
    return text + hint.data();
}

std::string describe(const dropped_bytes& dropped) {
    if (dropped.bytes == 0) return "";
    constexpr std::size_t shown = 4;
    std::string text = ", " + std::to_string(dropped.bytes) +
                       (dropped.bytes == 1 ? " data byte" : " data bytes") + " outside the window dropped: ";
    std::uint64_t beyond = dropped.elsewhere;
    for (std::size_t i = 0; i < dropped.size; ++i) {
        const dropped_bytes::window& window = dropped.windows[i];
        if (i >= shown) {
            beyond += window.bytes;
            continue;
        }
        text += (i == 0 ? "" : ", ") + std::to_string(window.bytes) + " at " + extent(window);
    }
    if (beyond != 0) text += ", " + std::to_string(beyond) + " in other windows";
    return text;
}

void conversion_counts::add_split(std::uint8_t len, std::uint8_t max_record) {
    sim_records += (len + max_record - 1u) / max_record - 1;
    ++split_records;
}

void conversion_counts::add(const conversion_counts& more) {
    sim_records += more.sim_records;
    written_over += more.written_over;
    unapplied += more.unapplied;
    split_records += more.split_records;
    data_bytes += more.data_bytes;
    other_records += more.other_records;
    lowest = std::min(lowest, more.lowest);
    end = std::max(end, more.end);
}

std::string describe(const conversion_counts& counts) {
    const auto number = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + (n == 1 ? one : many);
    };
    std::string text = number(counts.sim_records, " SIM record (", " SIM records (") +
                       number(counts.split_records, " data record split), ", " data records split), ") +
                       number(counts.data_bytes, " data byte", " data bytes");
    if (counts.data_bytes != 0) text += data_ranges(counts);
    if (counts.written_over != 0)
        text += ", " + number(counts.written_over, " byte written over an earlier one",
                              " bytes written over earlier ones");
    text += ", " + number(counts.other_records, " record of another type skipped",
                          " records of other types skipped");
    if (counts.unapplied != 0)
        text += ", " +
                number(counts.unapplied, " extended address record not applied",
                       " extended address records not applied") +
                " (use --base or --strict)";
    return text;
}

text_result convert_text(text_state& state, std::string_view block, std::span<std::uint8_t> out) {
    // The modes as template parameters; the kernel, an option too, is chosen in usual_lines. A
    // base or a record size of its own sends every line to the general path, which reads the
    // rest of the options itself.
    constexpr conversion_options strict_counted{.strict = true, .count = true};
    constexpr conversion_options strict{.strict = true};
    constexpr conversion_options counted{.count = true};
    const conversion_options& options = state.options;
    if (options.strict && !state.once) state.once = make_write_once_map();
    if (options.count && !options.strict) counted_map(state);
    if (options.based || options.max_record != sim_max_data)
        return convert_lines<conversion_options{.based = true}>(state, block, out);
    if (options.strict && options.count) return convert_lines<strict_counted>(state, block, out);
    if (options.strict) return convert_lines<strict>(state, block, out);
    if (options.count) return convert_lines<counted>(state, block, out);
    return convert_lines<conversion_options{}>(state, block, out);
}

text_result finish_text(text_state& state, line_output out) {
    text_result result;
    if (!state.ended) {
        const bool open_line = state.size != 0;
        const line_result line = convert_gathered_line(state, out);
        state.ended = true;
        if (line.fault != line_fault::none) {
            result.fault = line;
            return result;
        }
        result.written = line.sim_size;
        if (!open_line && state.line > 1) --state.line;  // the text ended with a line feed
    }
    if (state.options.strict && !state.end_record) result.fault = {.fault = line_fault::no_end_of_file};
    if (state.options.count) put_ranges(state.counts, state.once ? state.once->written : counted_map(state));
    return result;
}

}  // namespace ihex2sim
