/*
 * Builds HEX record lines and SIM record bytes for tests, and turns bytes into dumps and back.
 * Both HEX generators go through hex_record, which alone works out the count and the checksum:
 * data_line hands it counting bytes, mixed_hex_text seeded random ones. sim_record_bytes draws on
 * the same counting bytes as data_line, so equal arguments describe the same record in both
 * formats.
 */
#include "tests/support/hex_lines.hpp"

#include <cctype>
#include <cstdio>
#include <random>
#include <sstream>

namespace ihex2sim::testing {

std::string hex_record(std::uint8_t type, std::uint16_t address, std::string_view data) {
    // The count field is one byte, so data may hold at most 255 bytes.
    std::string bytes = {static_cast<char>(data.size()), static_cast<char>(address >> 8),
                         static_cast<char>(address), static_cast<char>(type)};
    bytes += data;
    unsigned sum = 0;
    for (const char c : bytes) sum += static_cast<unsigned char>(c);
    // Makes all bytes of the record sum to 0 modulo 256: 03 00 00 00 02 00 3B add up to 40, so the
    // checksum is C0.
    bytes += static_cast<char>(-sum);
    std::string line = ":";
    char pair[4];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        line += pair;
    }
    return line;
}

std::string mixed_hex_text(unsigned seed, std::size_t size, placing place) {
    std::mt19937 random(seed);
    std::string text;
    std::uint32_t address = 0;
    while (text.size() < size) {
        const unsigned pick = random() % 8;
        const unsigned count = pick < 4 ? 16 : pick < 5 ? 32 : pick < 6 ? 255 : random() % 256;
        // A record may end exactly at 0x10000 but not run past it: 0xFFF0 + 16 passes, while
        // 0xFFF0 + 32 ends the text early or goes back to 0.
        if (address + count > 0x10000 && place == placing::once) break;
        if (address + count > 0x10000) address = 0;
        std::string data(count, '\0');
        for (char& byte : data) byte = static_cast<char>(random());
        // An extended address record takes the place of the data record, yet address still moves
        // on by count below, skipping that many bytes.
        std::string line = random() % 16 == 0 ? hex_record(0x04, 0, std::string(2, '\0'))
                                              : hex_record(0x00, static_cast<std::uint16_t>(address), data);
        if (random() % 4 == 0)
            for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        text += line + (random() % 2 == 0 ? "\r\n" : "\n");
        address += count;
    }
    return text + ":00000001FF\n";
}

namespace {

std::string counting_bytes(unsigned count, unsigned first) {
    std::string bytes;
    for (unsigned i = 0; i < count; ++i) bytes += static_cast<char>(first + i);
    return bytes;
}

}  // namespace

std::string data_line(unsigned count, unsigned address, unsigned first) {
    return hex_record(0x00, static_cast<std::uint16_t>(address), counting_bytes(count, first));
}

std::string sim_record_bytes(unsigned count, unsigned address, unsigned first) {
    // The count covers the tag and both address bytes too, so three data bytes give 06, and count
    // may be at most 252.
    std::string bytes = {0x00, static_cast<char>(count + 3), 'B', static_cast<char>(address >> 8),
                         static_cast<char>(address)};
    return bytes + counting_bytes(count, first) + "\xFF\xFF\xFF";
}

std::string hex_dump(const std::string& bytes) {
    std::string dump;
    char pair[4];
    for (const char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        if (!dump.empty()) dump += ' ';
        dump += pair;
    }
    return dump;
}

std::string from_hex_dump(const std::string& dump) {
    std::istringstream lines(dump);
    std::string bytes;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) bytes += static_cast<char>(std::stoul(word, nullptr, 16));
    }
    return bytes;
}

}  // namespace ihex2sim::testing
