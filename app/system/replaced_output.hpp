// Where a run's output goes (ihex2sim's SIM file, sim2ihex's HEX text). A file is written to a
// temporary file beside it, renamed over it once complete: it appears whole or not at all.
// Standard output, an open descriptor named as a file (/dev/stdout, /dev/fd/N), devices and
// pipes are written in place: they cannot be replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/diagnostics.hpp"
#include "app/system/platform.hpp"
#include "app/system/standard_streams.hpp"
#include "app/system/terminal_output.hpp"
#if defined(_WIN32)
#include "app/system/windows/output_place.hpp"
#else
#include "app/system/linux/output_place.hpp"
#endif

namespace ihex2sim {

// What an existing file at the output's name must not begin with to be replaced: the other
// format, a name given by mistake (`ihex2sim *.hex` in a folder of two, where the second HEX
// file would be replaced). Build rules overwrite their outputs: any other file is replaced.
enum class kept_format { none, intel_hex, sim_file };

struct replace_check {
    kept_format kept = kept_format::none;
    // Where the file's start is read: 512 bytes tell nearly every file; a start still blank
    // there (a HEX file after many blank lines) is read as far as this span holds.
    std::span<char> probe;
    // Added to the refusal where the names look like a set expanded by the shell: the command
    // that converts each file (each_file_command).
    std::string each_file;
    // The refusal where the output is the terminal the user works at (binary data would leave it
    // in a bad state); empty: that terminal is written to with its settings as they are.
    std::string_view on_users_terminal;
};

// Move-only: what it holds open closes with it.
struct output_file {
    owned_handle handle;
    std::string name;  // for messages: the name given, or "(standard output)"
    // The temporary file, as this system's calls name it (Linux: in place.directory; Windows:
    // its path); empty: written in place, or already renamed.
    std::string temp_name;
    output_place place;  // this system's: where the temporary file takes the SIM file's place
    // A regular file written in place from where its descriptor stood: cut after the SIM bytes.
    bool truncate_at_end = false;
};

// A run's output, and the one owner of what it holds open: the interrupt clean-up is armed
// for its life, and any way out but commit() (a failure, an exception) discards it, the
// temporary file removed and the file at its name left as it stood.
class replaced_output {
public:
    replaced_output();
    ~replaced_output();
    replaced_output(const replaced_output&) = delete;
    replaced_output& operator=(const replaced_output&) = delete;

    // Opens the output for fnameout ("-": standard output; never empty, which the run refuses).
    // Refuses to write over the HEX file where that would destroy it or wait on it (a regular
    // file or a pipe, by any name), and a file that begins as check.kept, which is looked at
    // through the very open that finds it. From here on a temporary file may exist.
    // With a folder (shared_output_folder of this name), the name is looked for in it.
    run_result open(std::string_view fnameout, const file_identity& input, const standard_streams& streams,
                    replace_check check = {}, const output_folder* folder = nullptr);

    run_result write(std::span<const std::uint8_t> bytes);

    // Closes the output, checking the close, and puts a temporary file in the SIM file's place.
    run_result commit();

    // The commit of one file of a set put in place together (--split), in three steps, with
    // interrupts held over all of them: place() as commit(), but where the system allows it
    // (Linux: a file system with renameat2's exchange) so that take_back() restores what stood
    // at its name; once every file is placed, finish() of each. A failure of place() discards
    // this output; take_back() ends it.
    run_result place();
    void take_back();
    run_result finish();

private:
    // Closes the output and puts it in place, for good or to be taken back: the status.
    run_result put_in_place(bool reversibly);

    output_file output_;
    terminal_settings terminal_;  // a terminal device as the output: its settings while it is written
};

// The refusal of a name that stands for a directory, by its form (ends_as_directory) or as a
// directory stands there, as open refuses one: for --split, which makes its files' names from
// the name given. Ok for any other name.
run_result refuse_directory_name(std::string_view fnameout);

// The refusal of a name where a device, a FIFO or a socket stands (is_existing_directory's
// counterpart for files of no regular kind): --split writes beside such a name, never to it.
run_result refuse_special_file_name(std::string_view fnameout);

// The refusal of an existing file at fnameout that begins as check.kept, looked at through
// check.probe as open looks at the file it would replace; ok where nothing stands there or
// nothing can be read. For --split, whose files' names are made from a name given by mistake
// as `--split *.hex` in a folder of two HEX files gives it.
run_result refuse_kept_file(std::string_view fnameout, const replace_check& check,
                            const standard_streams& streams);

// Room for this many more descriptors open at once (the files of --split, each holding one, and
// the run's own besides those open now): the descriptors already open (inherited ones
// included, a make jobserver's, an IDE's) counted, and the soft limit raised as far as the
// hard limit allows where they and these would not fit below it.
struct descriptor_room {
    std::uint64_t needed = 0;  // the limit that these and those open now need
    std::uint64_t limit = 0;   // the soft limit in force after: at least needed where there is room
    std::uint64_t hard = 0;    // the hard limit
};
descriptor_room make_room_for_descriptors(std::uint64_t more);

// The folder of the file fnameout, walked to once and held, for outputs that all stand in it
// (the files of --split), so that each holds no directory of its own; nothing where the walk
// fails, or where the system holds no folder (Windows).
std::optional<output_folder> shared_output_folder(std::string_view fnameout);

}  // namespace ihex2sim
