// The system's steps of finishing an output. sim_output.cpp puts them in order: that order,
// and the interrupts held while the temporary file is put in place or removed, are the same
// on every system.
#pragma once

#include "app/diagnostics.hpp"
#include "app/system/sim_output.hpp"

namespace ihex2sim {

struct opened_output {
    sim_output output;
    run_result status;
};

// Opens the output for fnameout, as owned_sim_output::open. Each system's own.
opened_output open_sim_output(std::string_view fnameout, const file_identity& input,
                              const standard_streams& streams);

run_result write_sim(sim_output& output, std::span<const std::uint8_t> bytes);

// Closes the output and removes the temporary file, if any.
void discard_sim_output(sim_output& output);

// For each system's open_sim_output: the output opened, or the run's failure with the output
// discarded (the status is made before output is moved from: it names the output).
opened_output output_opened(sim_output& output);
opened_output output_failed(sim_output& output, run_result status);

// The same-file refusal: output over the input would destroy a regular file, or leave a pipe
// waiting for ever on the run's own writing end; a terminal or device in and out is fine.
bool overwrites_input(const file_identity& output, const file_identity& input);
opened_output refuse_input(sim_output& output);

// The SIM file's name cut to at most `most` bytes for the temporary file's name, at the start
// of a character, never inside a UTF-8 one.
std::string_view name_cut_to(std::string_view final_name, std::size_t most);

// Gives the file the bytes went to what it keeps and closes it (an unnamed temporary file stays
// open until put in place), reporting a write that fails as late as that.
run_result close_written_file(sim_output& output);

// Closes the file, if still open, without a word: the run has failed already.
void close_output_file(sim_output& output);

// Puts the temporary file in the SIM file's place, closing it where it was still open: 0, or
// the system's error.
int put_temporary_in_place(sim_output& output);

void remove_temporary_file(const sim_output& output);

// Closes the handle on the temporary file's directory, where the system keeps one.
void close_output_directory(sim_output& output);

}  // namespace ihex2sim
