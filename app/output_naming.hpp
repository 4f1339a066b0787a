// The SIM file's name when only the HEX file is named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ihex2sim {

// The HEX file's name with everything after the last '.' of its file-name part (after the
// last '/' or '\') replaced by "sim"; ".sim" appended where that part has no '.' but the one
// it may start with. PROG.HEX -> PROG.sim, prog.tar.hex -> prog.tar.sim,
// A.B\X.HEX -> A.B\X.sim, prog -> prog.sim, .hidden.hex -> .hidden.sim, .hex -> .hex.sim.
std::string derive_sim_name(std::string_view fname);

// The same rules for the HEX file's name when only the SIM file is named: fw.sim -> fw.hex,
// FW.SIM -> FW.hex, fw -> fw.hex.
std::string derive_hex_name(std::string_view fname);

// The SIM file of one 64 KiB window under --split: the window's base in eight hexadecimal
// digits before the extension. fw.sim, 0x10000 -> fw-00010000.sim; fw -> fw-00010000. Only
// '/' separates directories here, and '\\' as well on Windows: on Linux zz\\x.sim has the
// extension .sim and a.d\\fw the extension .d\\fw.
std::string window_file_name(std::string_view simname, std::uint32_t window);

// Whether the name has a directory's form, whatever stands there: it ends in a separator ('/',
// and '\\' on Windows), or its last part is "." or "..". window_file_name would make names in it.
bool ends_as_directory(std::string_view name);

// Where the two names end in one extension, as those of `ihex2sim *.hex` in a folder of two
// do, the command that converts each file of that set (each_file_command, with the pattern
// "*.hex"); else empty.
std::string each_file_hint(std::string_view program, std::string_view options, std::string_view input,
                           std::string_view output);

}  // namespace ihex2sim
