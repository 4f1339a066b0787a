// A run's input file (ihex2sim's HEX file, sim2ihex's SIM file), opened for reading only: it
// is never written, and a read-only one converts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/diagnostics.hpp"
#include "app/system/platform.hpp"
#include "app/system/standard_streams.hpp"

namespace ihex2sim {

// Move-only: the file closes with it (standard input, the caller's, stays open).
struct input_file {
    owned_handle handle;
    std::string name;  // for messages: the name given, or "(standard input)"
    file_identity identity;
};

struct opened_input {
    input_file input;
    run_result status;
};

// Opens fname ("-": standard input); refuses a directory. options: the options given, each
// followed by a space, for a hint that gives the command again (an unexpanded wildcard).
opened_input open_input_file(std::string_view fname, const standard_streams& streams,
                             std::string_view options = {});

struct read_result {
    std::size_t size = 0;  // 0: the end of the input
    int error = 0;         // not 0: the read failed
};

// Reads what is there, up to block.size() bytes.
read_result read_input(const input_file& input, std::span<char> block);

// Where a file that can be read again stands (a regular file, standard input redirected from
// one included), so that seek_input can go back there; nothing for a pipe, a terminal or a
// device.
std::optional<std::uint64_t> input_position(const input_file& input);
bool seek_input(const input_file& input, std::uint64_t position);

// Copies an input that cannot be read again (a pipe) through block into a temporary file (the
// first `held` bytes of block, read from it already, first, then the rest of it) that has no name, or loses
// it at once, and goes when it closes: the input's handle is then that file's, at its start, and its name and
// identity stay the input's. The failure to make or fill it names the input, the folder and what to do.
run_result spool_input(input_file& input, std::span<char> block, std::size_t held);

// What tells that a file was written or replaced since it was last looked at: its identity,
// size and times of change, as its open handle sees them.
struct input_stamp {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units
    std::int64_t changed = 0;
    bool operator==(const input_stamp&) const = default;
};

// Nothing where the system cannot tell.
std::optional<input_stamp> stamp_of(const input_file& input);

}  // namespace ihex2sim
