#include "records/written_map.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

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

// Marks addresses start..end - 1 (end at most sim_space), the whole words between in one store
// each.
void set_range(written_map& map, std::uint32_t start, std::uint32_t end) {
    const std::uint32_t first_whole = (start + word_bits - 1) / word_bits;
    const std::uint32_t last_whole = end / word_bits;
    if (first_whole >= last_whole) {  // no whole word
        mark_range(map, start, end);
        return;
    }
    mark_range(map, start, first_whole * word_bits);
    for (std::uint32_t index = first_whole; index < last_whole; ++index)
        set_window(map, index * 8, ~std::uint64_t{0});
    mark_range(map, last_whole * word_bits, end);
}

// The first address at or after `from` whose bit is `set`, looking at the words that hold
// addresses from..until - 1; when none has, the end of those words (sim_space at most).
std::uint32_t find_bit(const written_map& map, std::uint32_t from, bool set,
                       std::uint32_t until = sim_space) {
    const std::uint32_t end_word = (std::min(until, sim_space) + word_bits - 1) / word_bits;
    std::uint32_t index = from / word_bits;
    if (index >= end_word) return from;
    const std::uint64_t flip = set ? 0 : ~std::uint64_t{0};
    std::uint64_t word = (window_at(map, index * 8) ^ flip) & ~std::uint64_t{0} << (from % word_bits);
    while (word == 0 && ++index < end_word) word = window_at(map, index * 8) ^ flip;
    return index * word_bits + (word == 0 ? 0 : static_cast<std::uint32_t>(std::countr_zero(word)));
}

// How far a run looks ahead for bytes written before when it goes on past what it had seen
// free: far enough that the look costs a run of 16-byte records about one instruction each.
constexpr std::uint32_t run_lookahead = 2048;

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
        note_taken(map, address, len, line);
        return {.taken = true};
    }
    std::uint32_t start = again;
    while (map.line_at[start] == 0) --start;  // a written address has a record or row start at or below it
    return {.address = static_cast<std::uint16_t>(again),
            .earlier = map.line_at[start] + (again - start) / map.len_at[start]};
}

write_once_owner make_write_once_map() {
    // An aggregate of arrays of integers: zeroed bytes from calloc are one, all 0, as value
    // initialisation makes it.
    static_assert(std::is_aggregate_v<write_once_map> && std::is_trivially_destructible_v<write_once_map>);
    void* memory = std::calloc(1, sizeof(write_once_map));
    if (memory == nullptr) throw std::bad_alloc();
    return write_once_owner(static_cast<write_once_map*>(memory));
}

namespace {

// write_once_in_run_anywhere's work, compiled for speed and with write_once inlined: a file
// whose records come in no rows takes it for every record.
[[gnu::noinline, gnu::flatten]] bool go_on_or_start_row(write_once_map& map, write_once_run& run,
                                                        std::uint16_t address, std::uint32_t len,
                                                        std::uint64_t line) {
    const std::uint32_t end = std::uint32_t{address} + len;
    const std::uint32_t from = row_end(run);
    if (address == from && len == run.len) {  // the row goes on past what it had seen free
        const std::uint32_t free_end =
            from >= map.top ? sim_space : find_bit(map.written, from, true, from + run_lookahead);
        run.limit = (len << 16) + free_end;
        if (end <= free_end) {
            run.next = row_key(address, len) + len;
            return true;
        }
    }
    if (run.start != from) end_run(map, run);
    run = {};
    if (len == 0) return true;
    if (!write_once(map, address, len, line).taken) return false;
    // The record, marked, starts a row.
    run = {
        .start = end, .next = row_key(address, len) + len, .limit = row_key(address, len) + len, .len = len};
    return true;
}

}  // namespace

bool write_once_in_run_anywhere(write_once_map& map, write_once_run& run, std::uint16_t address,
                                std::uint32_t len, std::uint64_t line) {
    return go_on_or_start_row(map, run, address, len, line);
}

void end_run(write_once_map& map, const write_once_run& run) {
    set_range(map.written, run.start, row_end(run));
    map.top = std::max(map.top, row_end(run));
}

}  // namespace ihex2sim
