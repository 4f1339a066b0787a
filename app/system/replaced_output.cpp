/*
 * Carries one output through its life: refuse names that must not be written, open the file, take
 * the bytes, then either put the finished file in place or throw it away. The free functions build
 * the refusals and the opened or failed results, while replaced_output owns the output_file and
 * any terminal settings changed for it. Control runs from open through write to commit, or to
 * place followed by finish or take_back when the replacement must stay reversible. A non-empty
 * temp_name is the shared sign that a temporary file still has to be placed or removed.
 */
#include "app/system/replaced_output.hpp"

#include <algorithm>

#include "app/output_naming.hpp"
#include "app/system/input_file.hpp"
#include "app/system/interrupt_cleanup.hpp"
#include "app/system/replaced_output_steps.hpp"
#include "records/hex_line.hpp"
#include "records/sim_records.hpp"

namespace ihex2sim {

opened_output output_opened(output_file& output) { return {std::move(output), {}}; }

// The output is discarded before it is moved into the result, while it still holds the handle and
// temp_name that the clean-up needs. The caller's output is left moved-from.
opened_output output_failed(output_file& output, run_result status) {
    discard_output(output);
    return {std::move(output), std::move(status)};
}

// Sharing an identity matters only for a regular file or a pipe: a terminal or other device may be
// input and output at once.
bool overwrites_input(const file_identity& output, const file_identity& input) {
    return (input.regular || input.pipe) && same_file(output, input);
}

// Keeps at most that many bytes, stepping back over UTF-8 continuation bytes (10xxxxxx). With
// "aé.hex" and a limit of 2, the byte at index 2 is A9, the second half of "é", so kept drops to 1
// and "a" is returned. A name that fits is returned whole, without looking past its end.
std::string_view name_cut_to(std::string_view final_name, std::size_t most) {
    std::size_t kept = std::min(final_name.size(), most);
    while (kept > 0 && kept < final_name.size() &&
           (static_cast<unsigned char>(final_name[kept]) & 0xC0) == 0x80)
        --kept;
    return final_name.substr(0, kept);
}

// The words follow "NAME: ", and those of no_temporary_file end in "in", so that refusal needs a
// place passed as where.
std::string_view refusal_words(refusal why) {
    switch (why) {
        case refusal::is_the_input: return "is the input file; not overwriting it";
        case refusal::own_program: return "is this program's own file; not overwriting it";
        case refusal::read_only_descriptor: return "cannot write: the descriptor is open for reading only";
        case refusal::another_process_file: return "is a file open in another process; name the file itself";
        case refusal::file_through_proc: return "names a file through /proc; name the file itself";
        case refusal::another_users_file_sticky:
            return "cannot replace another user's file in a sticky directory";
        case refusal::another_users_file_shared:
            return "will not replace another user's file in a shared directory";
        case refusal::another_users_fifo: return "will not write another user's FIFO in a shared directory";
        case refusal::changed: return "cannot replace: the file changed while the run looked at it";
        case refusal::changed_in_place: return "cannot write: the file changed while the run looked at it";
        case refusal::directory_immutable_replace: return "cannot replace: its directory is immutable";
        case refusal::directory_immutable_create: return "cannot create: its directory is immutable";
        case refusal::directory_append_only_replace: return "cannot replace: its directory is append-only";
        case refusal::directory_append_only_create: return "cannot create: its directory is append-only";
        case refusal::file_immutable: return "cannot replace: the file is immutable";
        case refusal::file_append_only: return "cannot replace: the file is append-only";
        case refusal::file_mount_point:
            return "cannot replace: the file is a mount point; write to the file mounted there";
        case refusal::no_temporary_file: return "cannot create its temporary file in";
        case refusal::no_access_rights: return "cannot give the new file the old one's access rights";
        case refusal::no_mode: return "cannot give the new file the old one's mode";
        case refusal::no_attributes: return "cannot give the new file the old one's attributes";
        case refusal::temporary_not_kept: return "cannot keep its temporary file";
        case refusal::closed_in_place:
            return "is in place, but closing it failed (its last writes may be lost)";
    }
    return "cannot write";
}

// Builds "NAME: words where: error text", leaving out where when it is empty and the error text
// when error is 0.
run_result refusal_failure(std::string_view name, refusal why, int error, std::string_view where) {
    std::string message = shown_name(name);
    message.append(": ").append(refusal_words(why));
    if (!where.empty()) message.append(" ").append(where);
    if (error != 0) message.append(": ").append(error_text(error));
    return failure(std::move(message));
}

opened_output refuse_input(output_file& output) {
    return output_failed(output, refusal_failure(output.name, refusal::is_the_input));
}

bool hex_start_open(std::string_view start) { return intel_hex_start_open(start); }

// Refuses only when the existing contents are recognised as the one format that check.kept names;
// any other start passes.
run_result kept_format_refusal(std::string_view name, const replace_check& check, std::string_view start) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(start.data());
    const std::string each_file = check.each_file.empty() ? "" : "; to convert each file: " + check.each_file;
    if (check.kept == kept_format::intel_hex && begins_as_intel_hex(start))
        return failure(shown_name(name) + ": is an Intel HEX file, not a SIM file; not replacing it" +
                       each_file);
    if (check.kept == kept_format::sim_file && begins_as_sim_file({bytes, start.size()}))
        return failure(shown_name(name) + ": is a SIM file, not an Intel HEX file; not replacing it" +
                       each_file);
    return {};
}

run_result refuse_directory_name(std::string_view fnameout) {
    if (!ends_as_directory(fnameout) && !is_existing_directory(fnameout)) return {};
    return system_failure(fnameout, "cannot create", directory_error());
}

run_result refuse_special_file_name(std::string_view fnameout) {
    const std::string_view kind = special_file_kind(fnameout);
    if (kind.empty()) return {};
    return failure(shown_name(fnameout) + ": is " + std::string(kind) + ", not a SIM file");
}

run_result refuse_kept_file(std::string_view fnameout, const replace_check& check,
                            const standard_streams& streams) {
    const opened_input existing = open_input_file(fnameout, streams);
    if (!existing.status.ok) return {};  // nothing there, or nothing that can be read: nothing to keep
    return check_existing_start(fnameout, check, [&](std::span<char> into) {
        std::size_t got = 0;
        // One read may return less than was asked for, so reading goes on until the buffer is
        // full, the input ends or a read fails. After a failure, the bytes already read are still
        // judged.
        while (got < into.size()) {
            const read_result read = read_input(existing.input, into.subspan(got));
            if (read.error != 0 || read.size == 0) break;
            got += read.size;
        }
        return got;
    });
}

void discard_output(output_file& output) {
    close_output_file(output);
    // For an unnamed temporary file on Linux, temp_name holds the final name, so a name here does
    // not prove that the run made a file called that.
    if (!output.temp_name.empty()) {
        // Removing the file and forgetting its record happen under one hold, so an interrupt's
        // clean-up cannot act on a half-updated state. Clearing temp_name makes a second discard
        // skip the removal.
        const interrupts_held held;
        remove_temporary_file(output);
        forget_temporary_file(output);
        output.temp_name.clear();
    }
}

replaced_output::replaced_output() { arm_interrupt_cleanup(); }

// The terminal comes first because restoring its settings needs the descriptor that discard_output
// closes. The interrupt clean-up is disarmed last, so it still covers the removal of a temporary
// file.
replaced_output::~replaced_output() {
    terminal_.give_back();
    discard_output(output_);
    disarm_interrupt_cleanup();
}

run_result replaced_output::open(std::string_view fnameout, const file_identity& input,
                                 const standard_streams& streams, replace_check check,
                                 const output_folder* folder) {
    opened_output opened = open_output(fnameout, input, streams, check, folder);
    // Taken over even when opening failed. If the terminal is refused afterwards, the output stays
    // here until it is discarded, at the latest by the destructor.
    output_ = std::move(opened.output);
    if (!opened.status.ok) return std::move(opened.status);
    return terminal_.take(output_.handle.get(), output_.name, check.on_users_terminal);
}

run_result replaced_output::write(std::span<const std::uint8_t> bytes) {
    return write_output(output_, bytes);
}

// The settings go back before the close, while the descriptor is still valid. The first failure of
// the close, the settings or the placement is the one reported, and a failure of either of the
// first two prevents the placement.
run_result replaced_output::put_in_place(bool reversibly) {
    const int settings = terminal_.give_back();
    run_result status = close_written_file(output_);
    if (status.ok && settings != 0)
        status = system_failure(output_.name, "cannot restore its terminal settings", settings);
    if (status.ok && !output_.temp_name.empty()) {
        // Placing and forgetting share one hold: an interrupt between them would find a record of
        // a temporary file that is already in place. On failure temp_name is kept, so that
        // discard_output still removes the file.
        const interrupts_held held;
        const int error =
            reversibly ? put_temporary_in_place_reversibly(output_) : put_temporary_in_place(output_);
        if (error == 0) {
            forget_temporary_file(output_);
            output_.temp_name.clear();
        }
        if (error != 0) status = system_failure(output_.name, "cannot replace", error);
    }
    return status;
}

run_result replaced_output::commit() {
    // Read beforehand, because a successful put_in_place clears temp_name and an output written
    // directly would then look the same as a placed one.
    const bool placing = !output_.temp_name.empty();
    run_result status = put_in_place(false);
    if (status.ok && placing) status = finish();
    discard_output(output_);
    return status;
}

// Success leaves the placement open, to be ended by finish or undone by take_back.
run_result replaced_output::place() {
    run_result status = put_in_place(true);
    if (!status.ok) discard_output(output_);
    return status;
}

void replaced_output::take_back() {
    take_back_placement(output_);
    discard_output(output_);
}

// A failed close is reported, but the new file stays in place: the placement has already ended and
// is not undone.
run_result replaced_output::finish() {
    end_placement(output_);
    run_result status;
    if (const int closed = close_placed_file(output_); closed != 0)
        status = refusal_failure(output_.name, refusal::closed_in_place, closed);
    discard_output(output_);
    return status;
}

}  // namespace ihex2sim
