// The floor for any converter of this text: read the file in 256 KiB blocks (the converter's
// own block size) and count its line feeds with memchr. Prints the count.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
    long lines = 0;
    ssize_t got = 0;
    while ((got = read(fd, block.data(), block.size())) > 0) {
        const char* p = block.data();
        const char* const end = p + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
               nullptr) {
            ++lines;
            ++p;
        }
    }
    std::printf("%ld\n", lines);
    return got < 0 ? 1 : 0;
}
