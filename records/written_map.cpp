#include "records/written_map.hpp"

#include <algorithm>
#include <bit>

namespace ihex2sim {
namespace {

constexpr std::uint32_t word_bits = 64;

// Calls f(word index, mask) for each word that holds addresses start..end - 1 (end at most
// sim_space), with the mask of those addresses in it.
template <class F>
void for_each_word(std::uint32_t start, std::uint32_t end, F&& f) {
    while (start < end) {
        const std::uint32_t bit = start % word_bits;
        const std::uint32_t n = std::min(word_bits - bit, end - start);
        const std::uint64_t ones = n == word_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
        f(start / word_bits, ones << bit);
        start += n;
    }
}

std::uint32_t mark_range(written_map& map, std::uint32_t start, std::uint32_t end) {
    std::uint32_t again = 0;
    for_each_word(start, end, [&](std::uint32_t index, std::uint64_t mask) {
        const std::uint64_t word = window_at(map, index * 8);
        if ((word & mask) != 0) again += static_cast<std::uint32_t>(std::popcount(word & mask));
        set_window(map, index * 8, word | mask);
    });
    return again;
}

// The first address at or after `from` whose bit is `set`, or sim_space.
std::uint32_t find_bit(const written_map& map, std::uint32_t from, bool set) {
    for (std::uint32_t index = from / word_bits; index < sim_space / word_bits; ++index) {
        std::uint64_t word = set ? window_at(map, index * 8) : ~window_at(map, index * 8);
        if (index == from / word_bits) word &= ~std::uint64_t{0} << (from % word_bits);
        if (word != 0) return index * word_bits + static_cast<std::uint32_t>(std::countr_zero(word));
    }
    return sim_space;
}

}  // namespace

std::uint32_t mark_written_anywhere(written_map& map, std::uint16_t address, std::uint32_t len) {
    std::uint32_t again = 0;
    std::uint32_t start = address;
    while (len > 0) {  // past 0xFFFF the bytes go on at 0, even round more than once
        const std::uint32_t n = std::min(len, sim_space - start);
        again += mark_range(map, start, start + n);
        len -= n;
        start = 0;
    }
    return again;
}

std::uint32_t first_written(const written_map& map, std::uint16_t address, std::uint32_t len) {
    std::uint32_t found = sim_space;
    for_each_word(address, std::min(sim_space, std::uint32_t{address} + len),
                  [&](std::uint32_t index, std::uint64_t mask) {
                      const std::uint64_t hit = window_at(map, index * 8) & mask;
                      if (hit != 0 && found == sim_space)
                          found = index * word_bits + static_cast<std::uint32_t>(std::countr_zero(hit));
                  });
    return found;
}

std::uint32_t last_written(const written_map& map) {
    for (std::uint32_t index = sim_space / word_bits; index-- > 0;) {
        const std::uint64_t word = window_at(map, index * 8);
        if (word != 0)
            return index * word_bits + word_bits - 1 - static_cast<std::uint32_t>(std::countl_zero(word));
    }
    return sim_space;
}

address_range next_written_range(const written_map& map, std::uint32_t from) {
    if (from >= sim_space) return {sim_space, sim_space};
    const std::uint32_t start = find_bit(map, from, true);
    if (start == sim_space) return {sim_space, sim_space};
    return {start, find_bit(map, start, false)};
}

written_totals totals_of(const written_map& map) {
    written_totals totals;
    std::uint64_t carry = 0;  // the last address of the word before: written
    for (std::uint32_t index = 0; index < sim_space / word_bits; ++index) {
        const std::uint64_t word = window_at(map, index * 8);
        totals.bytes += static_cast<std::uint32_t>(std::popcount(word));
        totals.ranges += static_cast<std::uint32_t>(std::popcount(word & ~(word << 1 | carry)));
        carry = word >> (word_bits - 1);
    }
    return totals;
}

write_once_result write_once_anywhere(write_once_map& map, std::uint16_t address, std::uint32_t len,
                                      std::uint64_t line) {
    const std::uint32_t again = first_written(map.written, address, len);
    if (again == sim_space) {
        mark_range(map.written, address, address + len);
        map.line_at[address] = line;
        return {.taken = true};
    }
    std::uint32_t start = again;
    while (map.line_at[start] == 0) --start;  // a written address has a record start at or below it
    return {.address = static_cast<std::uint16_t>(again), .earlier = map.line_at[start]};
}

}  // namespace ihex2sim
