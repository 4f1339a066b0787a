// The system's steps of finishing an output. replaced_output.cpp puts them in order: that order,
// and the interrupts held while the temporary file is put in place or removed, are the same
// on every system.
#pragma once

#include <algorithm>

#include "app/diagnostics.hpp"
#include "app/system/replaced_output.hpp"

namespace ihex2sim {

struct opened_output {
    output_file output;
    run_result status;
};

// Why an output is refused or fails past a system call's own words, worded once for both
// systems (refusal_words).
enum class refusal {
    is_the_input,
    own_program,
    read_only_descriptor,
    another_process_file,
    file_through_proc,
    another_users_file_sticky,  // the rename rule of a sticky directory
    another_users_file_shared,  // the kernel's protected_regular rule, whatever its setting
    another_users_fifo,         // the kernel's protected_fifos rule, whatever its setting
    changed,                    // a replaced file
    changed_in_place,           // a device, FIFO or socket written in place
    directory_immutable_replace,
    directory_immutable_create,
    directory_append_only_replace,
    directory_append_only_create,
    file_immutable,
    file_append_only,
    file_mount_point,
    no_temporary_file,  // followed by the directory
    no_access_rights,
    no_mode,
    no_attributes,
    temporary_not_kept,
    closed_in_place,
};

std::string_view refusal_words(refusal why);

// "NAME: words[ where][: the error's text]", the error a system's code, 0 for none.
run_result refusal_failure(std::string_view name, refusal why, int error = 0, std::string_view where = {});

// Opens the output for fnameout, as replaced_output::open. Each system's own.
opened_output open_output(std::string_view fnameout, const file_identity& input,
                          const standard_streams& streams, const replace_check& check,
                          const output_folder* folder);

// Whether a directory stands at the name, and the system's error code for one named as a file.
// Each system's own.
bool is_existing_directory(std::string_view name);
int directory_error();

// What stands at the name where it is a file of no regular kind and no directory ("a FIFO", "a
// character device", ...); empty for a regular file, a directory or nothing. Each system's own.
std::string_view special_file_kind(std::string_view name);

// Whether more of a file that starts so could still make it Intel HEX text.
bool hex_start_open(std::string_view start);

// The refusal of an existing file, named so, whose start is the kept format, or ok.
run_result kept_format_refusal(std::string_view name, const replace_check& check, std::string_view start);

// Reads the start of the file to be replaced through read_into (which fills a span and gives
// the bytes it read, sequentially from the start) and refuses it if it is the kept format.
template <class Read>
run_result check_existing_start(std::string_view name, const replace_check& check, Read read_into) {
    constexpr std::size_t first_look = 512;
    if (check.kept == kept_format::none || check.probe.empty()) return {};
    std::size_t got = read_into(check.probe.first(std::min(first_look, check.probe.size())));
    if (check.kept == kept_format::intel_hex && got == first_look &&
        hex_start_open({check.probe.data(), got}))
        got += read_into(check.probe.subspan(got));
    return kept_format_refusal(name, check, {check.probe.data(), got});
}

run_result write_output(output_file& output, std::span<const std::uint8_t> bytes);

// Closes the output and removes the temporary file, if any.
void discard_output(output_file& output);

// For each system's open_output: the output opened, or the run's failure with the output
// discarded (the status is made before output is moved from: it names the output).
opened_output output_opened(output_file& output);
opened_output output_failed(output_file& output, run_result status);

// The same-file refusal: output over the input would destroy a regular file, or leave a pipe
// waiting for ever on the run's own writing end; a terminal or device in and out is fine.
bool overwrites_input(const file_identity& output, const file_identity& input);
opened_output refuse_input(output_file& output);

// The SIM file's name cut to at most `most` bytes for the temporary file's name, at the start
// of a character, never inside a UTF-8 one.
std::string_view name_cut_to(std::string_view final_name, std::size_t most);

// Gives the file the bytes went to what it keeps and closes it (an unnamed temporary file stays
// open until put in place), reporting a write that fails as late as that.
run_result close_written_file(output_file& output);

// Closes the file, if still open, without a word: the run has failed already.
void close_output_file(output_file& output);

// Puts the temporary file in the SIM file's place: 0, or the system's error.
int put_temporary_in_place(output_file& output);

// As put_temporary_in_place, but so that take_back_placement can restore what stood at the name,
// where the system allows it; end_placement then removes what it kept for that.
int put_temporary_in_place_reversibly(output_file& output);
void take_back_placement(output_file& output);
void end_placement(output_file& output);

// Closes a file put in place while still open (an unnamed one): 0, or the system's error. The
// file is in place either way.
int close_placed_file(output_file& output);

void remove_temporary_file(const output_file& output);
// The interrupt clean-up no longer removes the output's temporary file.
void forget_temporary_file(const output_file& output);

}  // namespace ihex2sim
