// Where the SIM bytes go. A SIM file is written to a temporary file beside it, renamed over it
// once complete: it appears whole or not at all. Standard output, an open descriptor named as
// a file (/dev/stdout, /dev/fd/N), devices and pipes are written in place: they cannot be
// replaced.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/diagnostics.hpp"
#include "app/system/platform.hpp"
#include "app/system/standard_streams.hpp"

namespace ihex2sim {

struct sim_output {
    native_handle handle = no_handle;
    std::string name;  // for messages: the name given, or "(standard output)"
    // Replacing a file: the directory it stands in, its name there and the temporary file's.
    native_handle directory = no_handle;
    std::string final_name;
    std::string temp_name;  // empty: written in place, or already renamed
    // The temporary file has no name yet (Linux O_TMPFILE), and gets one only just before it
    // takes the SIM file's place, so that a killed run leaves nothing behind; temp_name is then
    // not empty, but names nothing.
    bool unnamed = false;
    // What the temporary file gets once its bytes are written, just before it takes the SIM
    // file's place, so that no one else can open it before: the replaced file's owner and
    // group, its access ACL (as the system stores it) and mode, or a new file's mode; 0: none.
    std::uint32_t final_mode = 0;
    bool final_owner = false;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::string final_acl;
    // A regular file written in place from where its descriptor stood: cut after the SIM bytes.
    bool truncate_at_end = false;
};

// A run's SIM output, and the one owner of what it holds open: the interrupt clean-up is armed
// for its life, and any way out but commit() (a failure, an exception) discards it, the
// temporary file removed and the SIM file left as it stood.
class owned_sim_output {
public:
    owned_sim_output();
    ~owned_sim_output();
    owned_sim_output(const owned_sim_output&) = delete;
    owned_sim_output& operator=(const owned_sim_output&) = delete;

    // Opens the output for fnameout ("-": standard output; never empty, which the run refuses).
    // Refuses to write over the HEX file where that would destroy it or wait on it (a regular
    // file or a pipe, by any name). From here on a temporary file may exist.
    run_result open(std::string_view fnameout, const file_identity& input, const standard_streams& streams);

    run_result write(std::span<const std::uint8_t> bytes);

    // Closes the output, checking the close, and puts a temporary file in the SIM file's place.
    run_result commit();

private:
    sim_output output_;
};

}  // namespace ihex2sim
