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
// digits before the extension. fw.sim, 0x10000 -> fw-00010000.sim; fw -> fw-00010000.
std::string window_file_name(std::string_view simname, std::uint32_t window);

}  // namespace ihex2sim
