// The pure read-and-write floor of a converter that writes a file, in one process: read the HEX
// file in 256 KiB blocks and write as many bytes as the SIM file has to a new file, in 256 KiB
// blocks as they fall due (the share of the SIM bytes that the text read so far stands for), as
// the converter writes them; no per-line work at all.
//   usage: io_floor HEXFILE NEWFILE SIMBYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size != 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: io_floor HEXFILE NEWFILE SIMBYTES\n");
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0) {
        std::perror(in < 0 ? argv[1] : argv[2]);
        return 1;
    }
    const off_t text_bytes = lseek(in, 0, SEEK_END);
    lseek(in, 0, SEEK_SET);
    const double sim_per_text =
        text_bytes > 0 ? std::strtod(argv[3], nullptr) / static_cast<double>(text_bytes) : 0;
    constexpr std::size_t block_size = 256 << 10;
    std::vector<char> block(block_size);
    const std::vector<char> sim(block_size, 0x42);
    double read_so_far = 0;
    double written = 0;
    ssize_t got = 0;
    while ((got = read(in, block.data(), block.size())) > 0) {
        read_so_far += static_cast<double>(got);
        while (read_so_far * sim_per_text - written >= static_cast<double>(block_size)) {
            if (!write_all(out, sim.data(), block_size)) return 1;
            written += static_cast<double>(block_size);
        }
    }
    const auto rest = static_cast<std::size_t>(std::strtod(argv[3], nullptr) - written);
    for (std::size_t left = rest; left != 0;) {
        const std::size_t chunk = left < block_size ? left : block_size;
        if (!write_all(out, sim.data(), chunk)) return 1;
        left -= chunk;
    }
    return got < 0 || close(out) != 0 ? 1 : 0;
}
