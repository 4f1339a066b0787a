// HEX files made by tools nobody here wrote, converted and read back, compared by meaning: the
// SIM records replayed into memory must give the very image the producer was given.
//
// The images are random. IHEX2SIM_SEED picks another seed; a failure names the one it used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/end_to_end.hpp"
#include "tests/support/hex_lines.hpp"
#include "tests/support/sim_reader.hpp"
#include "tests/support/tool_run.hpp"

namespace ihex2sim::testing {
namespace {

namespace fs = std::filesystem;

unsigned test_seed() {
    const char* chosen = std::getenv("IHEX2SIM_SEED");
    return chosen != nullptr ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 0)) : 20261220u;
}

std::string seed_note() { return "seed " + std::to_string(test_seed()) + " (set IHEX2SIM_SEED to repeat)"; }

struct segment {
    unsigned start = 0;
    std::string bytes;
};

using image = std::vector<segment>;

std::string random_bytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// One segment of 0 bytes to just under 64 KiB, at a start that keeps it below 64 KiB.
segment random_segment(std::mt19937& random, std::size_t min_size = 0) {
    static const std::size_t sizes[] = {0, 1, 15, 16, 17, 72, 73, 255, 256, 1000, 4096, 40000, 0xFFFF};
    std::size_t size = sizes[random() % std::size(sizes)];
    if (random() % 2 != 0) size = random() % 0x10000;
    size = std::max(size, min_size);
    segment s;
    s.start = static_cast<unsigned>(random() % (0x10000 - size + 1));
    s.bytes = random_bytes(random, size);
    return s;
}

// Two segments with a hole between them, both below 64 KiB.
image random_image_with_hole(std::mt19937& random) {
    const unsigned split = 0x100 + static_cast<unsigned>(random() % 0xFE00);
    const unsigned first_size = static_cast<unsigned>(random() % std::min(split, 3000u)) + 1;
    const unsigned gap = static_cast<unsigned>(random() % 500) + 1;
    const unsigned second_start = std::min(split + gap, 0xFFFFu);
    const unsigned second_size =
        static_cast<unsigned>(random() % std::min(0x10000u - second_start, 3000u)) + 1;
    return {segment{split - first_size, random_bytes(random, first_size)},
            segment{second_start, random_bytes(random, second_size)}};
}

std::string write_segment(const temp_dir& dir, const std::string& name, const segment& s) {
    const fs::path path = dir / name;
    write_file(path, s.bytes);
    return path.string();
}

void produce(const std::vector<std::string>& argv) {
    const tool_run run = run_program(argv);
    ASSERT_EQ(run.status, 0) << argv[0] << ": " << run.err;
}

enum class strict_too { yes, no };

// sim2ihex of a SIM file: HEX text that the test's own reader takes for the very same records,
// so the same memory image.
void expect_hex_of_the_same_records(const temp_dir& dir, const fs::path& sim,
                                    const std::vector<sim_record>& records) {
    const fs::path back = dir / "back.hex";
    const tool_run run = run_sim2ihex({sim.string(), back.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto read_back = reference_records(read_file(back));
    ASSERT_TRUE(read_back.has_value()) << "sim2ihex wrote HEX text the reference refuses";
    EXPECT_EQ(*read_back, records);
}

bool same_image(const memory_image& a, const memory_image& b) {
    for (std::size_t address = 0; address < 0x10000; ++address)
        if (a.written[address] != b.written[address] ||
            (a.written[address] && a.bytes[address] != b.bytes[address]))
            return false;
    return true;
}

bool have_python_with(const std::string& module) {
    return have_program("/usr/bin/python3") &&
           run_program({"/usr/bin/python3", "-c", "import " + module}).status == 0;
}

// The CRC-32 the -v line of a conversion of hex names, or nothing.
std::optional<std::uint32_t> verbose_crc(const temp_dir& dir, const std::string& hex) {
    const tool_run run = run_tool({"-v", hex, (dir / "crc.sim").string()});
    const std::size_t at = run.err.find("CRC-32 0x");
    if (run.status != 0 || at == std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(run.err.substr(at + 9, 8), nullptr, 16));
}

// zlib's CRC-32 of the image objcopy makes of hex, from its lowest address to its highest,
// the gaps as 0xFF.
std::uint32_t zlib_crc_of_objcopy_image(const temp_dir& dir, const std::string& hex) {
    const std::string bin = (dir / "objcopy-image.bin").string();
    produce({"objcopy", "-I", "ihex", "-O", "binary", "--gap-fill", "0xFF", hex, bin});
    const tool_run crc =
        run_program({"/usr/bin/python3", "-c",
                     "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))", bin});
    EXPECT_EQ(crc.status, 0) << crc.err;
    return static_cast<std::uint32_t>(std::stoul(crc.out));
}

std::string sim_bytes_of(const std::vector<sim_record>& records) {
    std::string bytes;
    for (const sim_record& record : records) {
        bytes += std::string{0x00, static_cast<char>(record.data.size() + 3), 'B',
                             static_cast<char>(record.address >> 8), static_cast<char>(record.address)};
        bytes.append(record.data.begin(), record.data.end());
        bytes += "\xFF\xFF\xFF";
    }
    return bytes + std::string(2, '\0');
}

// --verify of the producer's file against its SIM file with one byte changed, its first record
// dropped, or that record moved: exit 1, the first differing address named.
void expect_verify_to_see_changes(const temp_dir& dir, const std::string& hex,
                                  std::vector<sim_record> records) {
    const auto with_data = std::find_if(records.begin(), records.end(),
                                        [](const sim_record& record) { return !record.data.empty(); });
    if (with_data == records.end()) return;
    char address[8];
    std::snprintf(address, sizeof address, "0x%04X", unsigned{with_data->address});
    const fs::path sim = dir / "changed.sim";
    const std::string prefix = "ihex2sim: " + sim.string() + ": " + address;
    sim_record changed = *with_data;
    changed.data[0] = static_cast<std::uint8_t>(changed.data[0] ^ 0x5A);
    sim_record moved = *with_data;
    moved.address =
        static_cast<std::uint16_t>(std::min<std::size_t>(moved.address + 0x100, 0x10000 - moved.data.size()));
    const std::size_t at = static_cast<std::size_t>(with_data - records.begin());
    for (const auto& [what, replacement] :
         {std::pair<std::string, std::optional<sim_record>>{"one byte changed", changed},
          {"record dropped", std::nullopt},
          {"record moved", moved}}) {
        SCOPED_TRACE(what);
        // Moved up, the record leaves its first address the first difference; one at the top
        // has nowhere to move.
        if (what == "record moved" && moved.address <= with_data->address) continue;
        std::vector<sim_record> altered = records;
        if (replacement)
            altered[at] = *replacement;
        else
            altered.erase(altered.begin() + static_cast<std::ptrdiff_t>(at));
        write_file(sim, sim_bytes_of(altered));
        const tool_run run = run_tool({"--verify", hex, sim.string()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    }
}

// The options of images on a producer's file that fits in 64 KiB: --sort and --max-record give
// SIM files of the image the plain conversion gives, with records no longer than asked, and
// --verify finds each equal to the HEX file; --sort of a sorted file's round trip gives the very
// same bytes; the CRC of -v is zlib's over the image objcopy makes.
void expect_image_options_agree(const temp_dir& dir, const std::string& hex, const memory_image& plain) {
    const fs::path plain_sim = dir / "out.sim";
    expect_silent_success(run_tool({"--verify", hex, plain_sim.string()}));
    const std::vector<std::vector<std::string>> option_sets = {{"--max-record", "1"},
                                                               {"--max-record", "16"},
                                                               {"--max-record", "252"},
                                                               {"--sort"},
                                                               {"--sort", "--max-record", "252"}};
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(options.back());
        const fs::path sim = dir / "options.sim";
        std::vector<std::string> argv = options;
        argv.insert(argv.end(), {hex, sim.string()});
        expect_silent_success(run_tool(argv));
        const std::size_t most = options.back() == "--sort" ? 72 : std::stoul(options.back());
        const sim_read read = read_sim(read_file(sim), most + 8);
        ASSERT_EQ(read.error, "");
        EXPECT_TRUE(same_image(replay(read.records), plain)) << "another image";
        expect_silent_success(run_tool({"--verify", hex, sim.string()}));
        if (options.front() != "--sort") continue;
        for (std::size_t i = 1; i < read.records.size(); ++i)
            EXPECT_GT(read.records[i].address,
                      read.records[i - 1].address + read.records[i - 1].data.size() - 1);
        const fs::path back = dir / "sorted-back.hex";
        const fs::path again = dir / "sorted-again.sim";
        ASSERT_EQ(run_sim2ihex({sim.string(), back.string()}).status, 0);
        std::vector<std::string> resort = options;
        resort.insert(resort.end(), {back.string(), again.string()});
        expect_silent_success(run_tool(resort));
        EXPECT_TRUE(read_file(again) == read_file(sim)) << "--sort is not idempotent";
    }
    if (!have_program("objcopy") || !have_python_with("zlib")) return;
    const std::optional<std::uint32_t> crc = verbose_crc(dir, hex);
    if (std::find(plain.written.begin(), plain.written.end(), true) == plain.written.end()) {
        EXPECT_FALSE(crc.has_value()) << "a CRC of no image";
        return;
    }
    ASSERT_TRUE(crc.has_value());
    EXPECT_EQ(*crc, zlib_crc_of_objcopy_image(dir, hex));
}

// Converts a HEX file and reads the SIM back; every SIM file made must be well formed, and
// sim2ihex must give it back as HEX of the same records. A producer's file that fits in 64 KiB
// is a whole, well-formed one: --strict takes it and gives the very same bytes, and the
// options of images agree with the plain conversion.
enum class image_options_too { yes, no };

std::vector<sim_record> convert(const temp_dir& dir, const std::string& hex,
                                strict_too strict = strict_too::yes,
                                image_options_too image_options = image_options_too::yes) {
    const fs::path sim = dir / "out.sim";
    const tool_run run = run_tool({hex, sim.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (strict == strict_too::yes) {
        const fs::path strict_sim = dir / "strict.sim";
        const tool_run strict_run = run_tool({"--strict", hex, strict_sim.string()});
        EXPECT_EQ(strict_run.status, 0) << strict_run.err;
        EXPECT_EQ(strict_run.err, "");
        EXPECT_EQ(read_file(strict_sim), read_file(sim)) << "--strict gives other bytes";
    }
    const sim_read read = read_sim(read_file(sim));
    EXPECT_EQ(read.error, "");
    expect_hex_of_the_same_records(dir, sim, read.records);
    if (strict == strict_too::yes && image_options == image_options_too::yes) {
        expect_image_options_agree(dir, hex, replay(read.records));
        expect_verify_to_see_changes(dir, hex, read.records);
    }
    return read.records;
}

// The replayed records hold exactly the image's bytes, and nothing else.
void expect_image(const std::vector<sim_record>& records, const image& expected) {
    const memory_image got = replay(records);
    memory_image want;
    for (const segment& s : expected) {
        for (std::size_t i = 0; i < s.bytes.size(); ++i) {
            want.bytes[s.start + i] = static_cast<std::uint8_t>(s.bytes[i]);
            want.written[s.start + i] = true;
        }
    }
    for (std::size_t address = 0; address < 0x10000; ++address) {
        ASSERT_EQ(got.written[address], want.written[address]) << "address " << address;
        ASSERT_EQ(got.bytes[address], want.bytes[address]) << "address " << address;
    }
    for (const sim_record& record : records) ASSERT_LE(record.data.size(), 72u);
}

bool skip_without(const std::string& program) { return !have_program(program); }

TEST(producers, objcopy_binary_with_change_addresses) {
    if (skip_without("objcopy")) GTEST_SKIP() << "objcopy is not installed";
    std::mt19937 random(test_seed());
    SCOPED_TRACE(seed_note());
    for (int n = 0; n < 40; ++n) {
        temp_dir dir;
        const segment s = random_segment(random, 1);  // objcopy refuses an empty file
        const std::string bin = write_segment(dir, "image.bin", s);
        const std::string hex = (dir / "image.hex").string();
        char start[16];
        std::snprintf(start, sizeof start, "0x%x", s.start);
        produce({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", start, bin, hex});
        expect_image(convert(dir, hex), {s});
        if (HasFatalFailure()) return;
    }
}

// An image linked at 0x08000000, as for an ARM part, converted with --base and with --strict
// --base: the same bytes both ways, a well-formed SIM file, its records.
constexpr unsigned linked_at = 0x08000000;

std::vector<sim_record> convert_linked(const temp_dir& dir, const std::string& hex) {
    const tool_run run = run_tool({"--base", "0x08000000", hex, "based.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const tool_run strict = run_tool({"--strict", "--base=08000000", hex, "strict.sim"}, {.cwd = dir.path()});
    EXPECT_EQ(strict.status, 0) << strict.err;
    EXPECT_EQ(read_file(dir / "strict.sim"), read_file(dir / "based.sim")) << "--strict gives other bytes";
    const sim_read read = read_sim(read_file(dir / "based.sim"));
    EXPECT_EQ(read.error, "");
    return read.records;
}

TEST(producers, objcopy_image_linked_above_0_gives_the_bytes_of_one_at_0) {
    if (skip_without("objcopy")) GTEST_SKIP() << "objcopy is not installed";
    std::mt19937 random(test_seed() + 5);
    SCOPED_TRACE(seed_note());
    temp_dir dir;
    const segment whole{0, random_bytes(random, 0x10000)};
    const std::string bin = write_segment(dir, "image.bin", whole);
    produce({"objcopy", "-I", "binary", "-O", "ihex", bin, (dir / "at0.hex").string()});
    produce({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x08000000", bin,
             (dir / "fw.hex").string()});
    const tool_run at0 = run_tool({"at0.hex", "at0.sim"}, {.cwd = dir.path()});
    ASSERT_EQ(at0.status, 0) << at0.err;
    const std::vector<sim_record> records = convert_linked(dir, "fw.hex");
    EXPECT_EQ(read_file(dir / "based.sim"), read_file(dir / "at0.sim"));
    expect_image(records, {whole});
}

TEST(producers, objcopy_image_a_byte_past_64_kib_is_refused) {
    if (skip_without("objcopy")) GTEST_SKIP() << "objcopy is not installed";
    std::mt19937 random(test_seed() + 6);
    temp_dir dir;
    const std::string bin = write_segment(dir, "image.bin", segment{0, random_bytes(random, 0x10001)});
    produce({"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x08000000", bin,
             (dir / "fw.hex").string()});
    // The last byte's line follows the extended linear address record of 0x0801.
    const std::string hex = read_file(dir / "fw.hex");
    const std::size_t next_base = hex.find(":020000040801F1");
    ASSERT_NE(next_base, std::string::npos);
    const auto line = std::count(hex.begin(), hex.begin() + static_cast<std::ptrdiff_t>(next_base), '\n') + 2;
    const tool_run run = run_tool({"--base", "0x08000000", "fw.hex"}, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "ihex2sim: fw.hex:" + std::to_string(line) +
                           ": data at 0x08010000 lies outside --base 0x08000000..0x0800FFFF\n");
    EXPECT_FALSE(fs::exists(dir / "fw.sim"));
}

TEST(producers, objcopy_object_file_with_hole) {
    if (skip_without("objcopy")) GTEST_SKIP() << "objcopy is not installed";
    std::mt19937 random(test_seed() + 1);
    SCOPED_TRACE(seed_note());
    for (int n = 0; n < 20; ++n) {
        temp_dir dir;
        const image parts = random_image_with_hole(random);
        const std::string first = write_segment(dir, "first.bin", parts[0]);
        const std::string second = write_segment(dir, "second.bin", parts[1]);
        const std::string object = (dir / "image.o").string();
        const std::string placed = (dir / "placed.o").string();
        const std::string hex = (dir / "image.hex").string();
        produce({"objcopy", "-I", "binary", "-O", "elf32-i386", "-B", "i386", first, object});
        produce({"objcopy", "--add-section", ".second=" + second, "--set-section-flags",
                 ".second=alloc,load,contents,data", "--change-section-address",
                 ".data=" + std::to_string(parts[0].start), "--change-section-address",
                 ".second=" + std::to_string(parts[1].start), object, placed});
        produce({"objcopy", "-O", "ihex", placed, hex});
        expect_image(convert(dir, hex), parts);
        if (HasFatalFailure()) return;
    }
}

// Every output block size srec_cat has, so that records above 72 bytes, split by the
// converter, come from a real producer too.
TEST(producers, srec_cat_every_block_size) {
    if (skip_without("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
    std::mt19937 random(test_seed() + 2);
    SCOPED_TRACE(seed_note());
    for (int block = 1; block <= 255; ++block) {
        SCOPED_TRACE("block size " + std::to_string(block));
        temp_dir dir;
        const image parts = random_image_with_hole(random);
        const std::string hex = (dir / "image.hex").string();
        produce({"srec_cat", write_segment(dir, "a.bin", parts[0]), "-binary", "-offset",
                 std::to_string(parts[0].start), write_segment(dir, "b.bin", parts[1]), "-binary", "-offset",
                 std::to_string(parts[1].start), "-o", hex, "-intel", "-obs=" + std::to_string(block)});
        // The options of images on a sample of the sizes, those around 72 among them: each
        // run of them is a dozen conversions.
        const bool sampled = block % 16 == 1 || (block >= 71 && block <= 73) || block >= 252;
        expect_image(
            convert(dir, hex, strict_too::yes, sampled ? image_options_too::yes : image_options_too::no),
            parts);
        if (HasFatalFailure()) return;
    }
}

TEST(producers, python_intelhex_record_lengths) {
    if (skip_without("/usr/bin/python3") ||
        run_program({"/usr/bin/python3", "-c", "import intelhex"}).status != 0)
        GTEST_SKIP() << "python3-intelhex is not installed";
    std::mt19937 random(test_seed() + 3);
    SCOPED_TRACE(seed_note());
    const fs::path writer = fs::path(IHEX2SIM_SOURCE_DIR) / "tests" / "producers" / "intelhex_write.py";
    for (const int byte_count : {1, 2, 16, 32, 71, 72, 73, 128, 200, 255}) {
        SCOPED_TRACE("byte count " + std::to_string(byte_count));
        temp_dir dir;
        const image parts = random() % 2 ? image{random_segment(random)} : random_image_with_hole(random);
        std::vector<std::string> argv{"/usr/bin/python3", writer.string(), (dir / "image.hex").string(),
                                      std::to_string(byte_count)};
        for (std::size_t i = 0; i < parts.size(); ++i)
            argv.push_back(std::to_string(parts[i].start) + ":" +
                           write_segment(dir, "part" + std::to_string(i) + ".bin", parts[i]));
        produce(argv);
        expect_image(convert(dir, (dir / "image.hex").string()), parts);
        if (HasFatalFailure()) return;
    }
}

// srec_cat and Python intelhex with an image linked at 0x08000000 and a hole, converted with
// --base: the image at its distance from the base.
TEST(producers, srec_cat_linked_above_0_with_base) {
    if (skip_without("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
    std::mt19937 random(test_seed() + 7);
    SCOPED_TRACE(seed_note());
    for (const int block : {16, 32, 100, 255}) {
        SCOPED_TRACE("block size " + std::to_string(block));
        temp_dir dir;
        const image parts = random_image_with_hole(random);
        produce({"srec_cat", write_segment(dir, "a.bin", parts[0]), "-binary", "-offset",
                 std::to_string(linked_at + parts[0].start), write_segment(dir, "b.bin", parts[1]), "-binary",
                 "-offset", std::to_string(linked_at + parts[1].start), "-o", (dir / "fw.hex").string(),
                 "-intel", "-obs=" + std::to_string(block)});
        expect_image(convert_linked(dir, "fw.hex"), parts);
        if (HasFatalFailure()) return;
    }
}

// A whole 64 KiB image linked at 0x08008004: srec_cat's records of 72, 100 and 255 bytes run
// across 0x08010000 under one extended linear address, and --strict --base takes them as --base
// does, at their distance from the base.
TEST(producers, srec_cat_records_across_a_linear_64k_boundary_with_strict_base) {
    if (skip_without("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
    std::mt19937 random(test_seed() + 9);
    SCOPED_TRACE(seed_note());
    const segment whole{0, random_bytes(random, 0x10000)};
    for (const int block : {32, 72, 100, 255}) {
        SCOPED_TRACE("block size " + std::to_string(block));
        temp_dir dir;
        produce({"srec_cat", write_segment(dir, "image.bin", whole), "-binary", "-offset", "0x08008004", "-o",
                 (dir / "fw.hex").string(), "-intel", "-obs=" + std::to_string(block)});
        const tool_run run = run_tool({"--base", "0x08008004", "fw.hex", "based.sim"}, {.cwd = dir.path()});
        EXPECT_EQ(run.status, 0) << run.err;
        const tool_run strict =
            run_tool({"--strict", "--base", "0x08008004", "fw.hex", "strict.sim"}, {.cwd = dir.path()});
        EXPECT_EQ(strict.status, 0) << strict.err;
        EXPECT_EQ(strict.err, "");
        EXPECT_EQ(read_file(dir / "strict.sim"), read_file(dir / "based.sim"));
        const sim_read read = read_sim(read_file(dir / "strict.sim"));
        EXPECT_EQ(read.error, "");
        expect_image(read.records, {whole});
        if (HasFatalFailure()) return;
    }
}

TEST(producers, python_intelhex_linked_above_0_with_base) {
    if (skip_without("/usr/bin/python3") ||
        run_program({"/usr/bin/python3", "-c", "import intelhex"}).status != 0)
        GTEST_SKIP() << "python3-intelhex is not installed";
    std::mt19937 random(test_seed() + 8);
    SCOPED_TRACE(seed_note());
    const fs::path writer = fs::path(IHEX2SIM_SOURCE_DIR) / "tests" / "producers" / "intelhex_write.py";
    for (const int byte_count : {16, 72, 255}) {
        SCOPED_TRACE("byte count " + std::to_string(byte_count));
        temp_dir dir;
        const image parts = random_image_with_hole(random);
        std::vector<std::string> argv{"/usr/bin/python3", writer.string(), (dir / "fw.hex").string(),
                                      std::to_string(byte_count)};
        for (std::size_t i = 0; i < parts.size(); ++i)
            argv.push_back(std::to_string(linked_at + parts[i].start) + ":" +
                           write_segment(dir, "part" + std::to_string(i) + ".bin", parts[i]));
        produce(argv);
        expect_image(convert_linked(dir, "fw.hex"), parts);
        if (HasFatalFailure()) return;
    }
}

// sdcc's 8051 builds, against the image sdcc's own makebin makes of the same .ihx.
TEST(producers, sdcc_programs_match_makebin) {
    if (skip_without("sdcc") || skip_without("makebin")) GTEST_SKIP() << "sdcc is not installed";
    const fs::path sources = fs::path(IHEX2SIM_SOURCE_DIR) / "tests" / "producers" / "sdcc";
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"lookup", "0x0000"}, {"checksum", "0x0000"}, {"message", "0x7000"}};
    for (const auto& [name, code_loc] : programs) {
        SCOPED_TRACE(name);
        temp_dir dir;
        produce({"sdcc", "-mmcs51", "--code-loc", code_loc, "-o", dir.path().string() + "/",
                 (sources / (name + ".c")).string()});
        const std::string ihx = (dir / (name + ".ihx")).string();
        produce({"makebin", "-p", ihx, (dir / "makebin.bin").string()});
        const memory_image got = replay(convert(dir, ihx));
        if (have_program("packihx")) {
            // packihx writes to stdout: its 16-byte records must convert to the image too.
            const tool_run packed = run_program({"packihx", ihx});
            ASSERT_EQ(packed.status, 0) << packed.err;
            write_file(dir / "packed.hex", packed.out);
            EXPECT_EQ(replay(convert(dir, (dir / "packed.hex").string())).bytes, got.bytes);
        }
        const std::string made = read_file(dir / "makebin.bin");
        std::size_t written = 0;
        for (std::size_t address = 0; address < 0x10000; ++address) {
            // makebin fills what no record wrote with FF.
            const std::uint8_t want = address < made.size() ? static_cast<std::uint8_t>(made[address]) : 0xFF;
            if (got.written[address]) {
                ++written;
                ASSERT_EQ(got.bytes[address], want) << "address " << address;
            } else {
                ASSERT_EQ(want, 0xFF) << "address " << address << " is in makebin's image only";
            }
        }
        EXPECT_GT(written, 20u);
    }
}

// Over 64 KiB the producers write extended address records: every SIM record keeps its own
// line's 16-bit address, and the records match the producer's data records one for one.
TEST(producers, images_over_64k_keep_each_line_address) {
    std::mt19937 random(test_seed() + 4);
    SCOPED_TRACE(seed_note());
    temp_dir dir;
    const segment big{0x8000, random_bytes(random, 200000)};
    const std::string bin = write_segment(dir, "big.bin", big);
    std::vector<std::vector<std::string>> makers;
    if (have_program("objcopy"))
        makers.push_back(
            {"objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x8000", bin, "OUT"});
    if (have_program("srec_cat"))
        makers.push_back(
            {"srec_cat", bin, "-binary", "-offset", "0x8000", "-o", "OUT", "-intel", "-obs=255"});
    if (makers.empty()) GTEST_SKIP() << "neither objcopy nor srec_cat is installed";
    for (auto& argv : makers) {
        SCOPED_TRACE(argv[0]);
        const std::string hex = (dir / (argv[0] + ".hex")).string();
        std::replace(argv.begin(), argv.end(), std::string("OUT"), hex);
        produce(argv);
        const std::string text = read_file(hex);
        ASSERT_TRUE(text.find(":02000002") != std::string::npos ||
                    text.find(":02000004") != std::string::npos)
            << "no extended address record";
        const auto expected = reference_records(text);
        ASSERT_TRUE(expected.has_value());
        const std::vector<sim_record> got = convert(dir, hex, strict_too::no);
        EXPECT_EQ(got, *expected);
        // --strict refuses what the 16-bit format cannot place, at the first such record.
        const tool_run strict = run_tool({"--strict", hex, (dir / "strict.sim").string()});
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find("the 16-bit SIM format"), std::string::npos) << strict.err;
        std::string data;
        for (const sim_record& record : got) data.append(record.data.begin(), record.data.end());
        EXPECT_EQ(data, big.bytes);
    }
}

// The other way: sim2ihex's HEX text of records of every length up to 252, in no order, read
// by objcopy and by Python intelhex as binary from the lowest address, gaps as 00. Both must
// see the bytes the SIM file writes, where it writes them.
TEST(producers, sim2ihex_output_read_by_objcopy_and_intelhex) {
    std::mt19937 random(test_seed());
    SCOPED_TRACE(seed_note());
    std::vector<std::pair<unsigned, unsigned>> placed;  // address and count, back to back with gaps
    for (unsigned address = 0x100 + static_cast<unsigned>(random() % 0x100);;) {
        const unsigned count = static_cast<unsigned>(random() % 253);
        if (address + count > 0x10000) break;
        placed.emplace_back(address, count);
        address += count + static_cast<unsigned>(random() % 40);
    }
    placed.emplace_back(0x80, 1);  // the lowest address, last in the file
    std::string sim;
    std::string expected(0x10000, '\0');
    unsigned end = 0;
    for (std::size_t i = placed.size(); i-- > 0;) {
        const auto [address, count] = placed[i];
        const unsigned first = static_cast<unsigned>(random());
        sim += sim_record_bytes(count, address, first);
        for (unsigned k = 0; k < count; ++k) expected[address + k] = static_cast<char>(first + k);
        if (count > 0) end = std::max(end, address + count);
    }
    sim += std::string(2, '\0');
    expected = expected.substr(0x80, end - 0x80);
    temp_dir dir;
    write_file(dir / "r.sim", sim);
    const fs::path hex = dir / "r.hex";
    ASSERT_EQ(run_sim2ihex({(dir / "r.sim").string(), hex.string()}).status, 0);
    if (have_program("objcopy")) {
        const fs::path bin = dir / "objcopy.bin";
        produce({"objcopy", "-I", "ihex", "-O", "binary", hex.string(), bin.string()});
        EXPECT_TRUE(read_file(bin) == expected) << "objcopy reads another image";
    }
    if (have_program("/usr/bin/python3") &&
        run_program({"/usr/bin/python3", "-c", "import intelhex"}).status == 0) {
        const fs::path bin = dir / "intelhex.bin";
        produce({"/usr/bin/python3", "-c",
                 "import intelhex, sys\n"
                 "h = intelhex.IntelHex(sys.argv[1])\n"
                 "h.padding = 0\n"
                 "open(sys.argv[2], 'wb').write(h.tobinstr())\n",
                 hex.string(), bin.string()});
        EXPECT_TRUE(read_file(bin) == expected) << "Python intelhex reads another image";
    }
}

}  // namespace
}  // namespace ihex2sim::testing
