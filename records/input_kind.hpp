// What kind of file the start of an input is, so that a file of another kind is named before
// anything is converted: an S-record or ELF file given to ihex2sim, a HEX file given to
// sim2ihex. Conservative: a start that any Intel HEX line could begin (for ihex2sim) or any SIM
// file (for sim2ihex) is left to the conversion, which reads it as it always did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ihex2sim {

enum class input_kind : std::uint8_t {
    as_expected,  // nothing else recognised: convert it
    intel_hex,
    motorola,  // Motorola S-records
    elf,
    sim,
    utf16,
    utf32,
    binary,  // other binary data
    text,    // other text
};

// Bytes of the input start that decide its kind, at most.
inline constexpr std::size_t input_start_size = 2048;

// Whether the start holds enough to decide: input_start_size bytes, or the first line that is
// not blank with its line end (and, for a start with the byte 00, the whole first SIM record
// it may be). A pipe that gives the first line and waits is not waited on further.
bool input_start_complete(std::string_view start);

// For ihex2sim. Only the first line that holds a record decides, as the text rules give it
// (after blank lines and a UTF-8 byte order mark): S0-S9 with the byte count its length
// needs (an Intel HEX line, 11 + 2n characters, is never that long) where no later line of the
// start begins with ':' (S-record header lines before Intel HEX records), or, where the default
// mode would refuse that line already (its header not eight hexadecimal digits), a byte no
// text holds there. ELF, SIM, UTF-16 and UTF-32 are known by their first bytes, none of which
// an Intel HEX line can start with.
input_kind classify_hex_input(std::string_view start);

// For sim2ihex: a SIM file starts with the byte 00, so any other start is named if it is
// Intel HEX text, ELF, or other text.
input_kind classify_sim_input(std::string_view start);

}  // namespace ihex2sim
