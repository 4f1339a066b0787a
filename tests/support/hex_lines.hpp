// HEX lines and SIM bytes for tests and benchmarks: the worked example, a line generator and
// byte dumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ihex2sim::testing {

// The worked example: a data record of three bytes at 0000, and the SIM record it gives.
inline const std::string example_line = ":0300000002003BC0";
inline const std::string example_record = "00 06 42 00 00 02 00 3B FF FF FF";  // as hex_dump shows it

// A record line, ':' then count, address, type, data and its right checksum, upper case.
std::string hex_record(std::uint8_t type, std::uint16_t address, std::string_view data);

// A data line of count bytes first, first + 1, ... (modulo 256) at address.
std::string data_line(unsigned count, unsigned address, unsigned first = 0);

// The SIM record of count bytes first, first + 1, ... at address.
std::string sim_record_bytes(unsigned count, unsigned address, unsigned first = 0);

// How mixed_hex_text places its data records: one after another, round the 64 KiB SIM space
// again and again; or round it once at most, so that no byte is written twice.
enum class placing : std::uint8_t { round_again, once };

// About `size` bytes of HEX text of every shape the usual path meets: data records of 0 to 255
// bytes (16 most often, as objcopy writes them), upper and lower case, LF and CRLF line ends,
// extended linear address records of 0, then the end-of-file record. Placed once (no more than
// about 140 KB of text then), it is text that --strict takes. The same seed gives the same text.
std::string mixed_hex_text(unsigned seed, std::size_t size, placing place = placing::round_again);

// "00 06 42 ..." for bytes, and back (text after a '#' on a line is a comment).
std::string hex_dump(const std::string& bytes);
std::string from_hex_dump(const std::string& dump);

}  // namespace ihex2sim::testing
