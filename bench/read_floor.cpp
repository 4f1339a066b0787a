// The pure read floor of any converter of this text: the file read in 256 KiB blocks (the
// converter's own block size), and nothing else done with them: no per-line work at all.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_floor FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<char> block(256 << 10);
    ssize_t got = 0;
    while ((got = read(fd, block.data(), block.size())) > 0) {
    }
    return got < 0 ? 1 : 0;
}
