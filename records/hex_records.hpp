// Intel HEX records written from SIM records: one data record (type 00) per SIM record, at its
// address, with its data, its checksum and upper-case digits; the end-of-file record last.
// Pure: the caller owns the buffer and writes it out. Inline: a conversion writes a line for
// every record it reads, and the call would cost as much as a short line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "records/kernels/avx2_encode.hpp"
#include "records/kernels/sse2_encode.hpp"
#include "records/sim_records.hpp"

namespace ihex2sim {

enum class line_end : std::uint8_t { lf, crlf };

// The longest line: ':', count, address, type, 252 data bytes and the checksum in digits,
// then CR LF.
inline constexpr std::size_t hex_record_bound = 1 + 2 * (1 + 2 + 1 + sim_longest_data + 1) + 2;

namespace hex_writing {

// The two upper-case digits of each byte value, so that a byte is one copy of two characters.
inline constexpr std::array<std::array<char, 2>, 256> digit_pairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < pairs.size(); ++byte)
        pairs[byte] = {digits[byte >> 4], digits[byte & 0x0F]};
    return pairs;
}();

inline char* put_byte(char* at, std::uint8_t byte) {
    std::memcpy(at, digit_pairs[byte].data(), 2);
    return at + 2;
}

inline char* put_line_end(char* at, line_end end) {
    if (end == line_end::crlf) *at++ = '\r';
    *at++ = '\n';
    return at;
}

struct encoded {
    char* end;
    unsigned sum;
};

// The data's digits, and the sum of its bytes for the checksum.
inline encoded put_data(char* at, std::span<const std::uint8_t> data) {
    unsigned sum = 0;
    std::size_t i = 0;
#if IHEX2SIM_X86_KERNELS
    const sse2::encoded_blocks blocks = sse2::encode_blocks(at, data);
    at = blocks.end;
    i = blocks.done;
    sum = blocks.sum;
#endif
    for (; i < data.size(); ++i) {
        sum += data[i];
        at = put_byte(at, data[i]);
    }
    return {at, sum};
}

}  // namespace hex_writing

// Writes the data record of `data` (at most sim_longest_data bytes) at `address` to the start
// of out; returns its size.
inline std::size_t write_hex_data_record(std::span<char, hex_record_bound> out, std::uint16_t address,
                                         std::span<const std::uint8_t> data, line_end end) {
    using namespace hex_writing;
    const auto count = static_cast<std::uint8_t>(data.size());
    const auto high = static_cast<std::uint8_t>(address >> 8);
    const auto low = static_cast<std::uint8_t>(address);
    char* at = out.data();
    *at++ = ':';
    at = put_byte(at, count);
    at = put_byte(at, high);
    at = put_byte(at, low);
    at = put_byte(at, 0x00);  // the type: data
    const encoded digits = put_data(at, data);
    const unsigned sum = unsigned{count} + unsigned{high} + unsigned{low} + digits.sum;
    at = put_byte(digits.end, static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    return static_cast<std::size_t>(put_line_end(at, end) - out.data());
}

// The writers of data records for convert_sim_blocks: the general one, any record on any
// processor, and on x86-64 processors with AVX2 one that writes the usual 16-byte record whole
// (avx2::put_usual_record_digits) and leaves the others to the general one. Each makes its
// constants once for the whole reading.
struct written_run {
    std::size_t written = 0;   // characters of HEX lines
    std::size_t consumed = 0;  // bytes of SIM records
};

struct hex_line_writer {
    struct constants {};
    static constants make_constants(line_end) { return {}; }
    static written_run write_usual_records(std::span<char>, std::span<const std::uint8_t>, const constants&) {
        return {};
    }
    static std::size_t write(std::span<char, hex_record_bound> out, std::uint16_t address,
                             std::span<const std::uint8_t> data, line_end end, const constants&) {
        return write_hex_data_record(out, address, data, end);
    }
};

#if IHEX2SIM_X86_KERNELS
struct avx2_hex_line_writer {
    using constants = avx2::encode_constants;
    [[gnu::target("avx2")]] static constants make_constants(line_end end) {
        return avx2::make_encode_constants(end == line_end::crlf);
    }
    [[gnu::target("avx2")]] static std::size_t write(std::span<char, hex_record_bound> out,
                                                     std::uint16_t address,
                                                     std::span<const std::uint8_t> data, line_end end,
                                                     const constants& k) {
        if (data.size() != 16) return write_hex_data_record(out, address, data, end);
        out[0] = ':';
        char* const digits_end = avx2::put_usual_record_digits(out.data() + 1, address, data.data(), k);
        return static_cast<std::size_t>(avx2::put_line_end(digits_end, k) - out.data());
    }

    // The lines of the usual records at the block's start, as long as they come and room keeps
    // hex_record_bound characters free after the lines (and the 6 that each may write past its
    // end). The loop's state stays in registers.
    [[gnu::target("avx2")]] static written_run write_usual_records(std::span<char> room,
                                                                   std::span<const std::uint8_t> block,
                                                                   const constants& k) {
        constexpr std::size_t longest_line = 1 + 42 + 6;
        const constants local = k;  // a copy the lines' stores cannot alias, kept in registers
        char* at = room.data();
        const std::uint8_t* record = block.data();
        if (room.size() < hex_record_bound + longest_line || block.size() < usual_sim_record) return {};
        const char* const last_line = room.data() + room.size() - hex_record_bound - longest_line;
        const std::uint8_t* const last_record = block.data() + block.size() - usual_sim_record;
        while (at <= last_line && record <= last_record && is_usual_sim_record(record)) {
            *at = ':';
            const auto address = static_cast<std::uint16_t>(record[3] << 8 | record[4]);
            at = avx2::put_line_end(
                avx2::put_usual_record_digits(at + 1, address, record + sim_header_size, local), local);
            record += usual_sim_record;
        }
        return {static_cast<std::size_t>(at - room.data()), static_cast<std::size_t>(record - block.data())};
    }
};
#endif

// Writes ":00000001FF" and the line end; returns its size.
inline std::size_t write_hex_end_record(std::span<char, hex_record_bound> out, line_end end) {
    using hex_writing::put_line_end;
    constexpr std::string_view end_record = ":00000001FF";
    std::memcpy(out.data(), end_record.data(), end_record.size());
    return static_cast<std::size_t>(put_line_end(out.data() + end_record.size(), end) - out.data());
}

}  // namespace ihex2sim
