/* A table in code memory and a loop that walks it: data records with constants. */
#include <8051.h>

static __code const unsigned char squares[32] = {
    0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225,
    0, 33, 68, 105, 144, 185, 228, 17, 64, 113, 164, 217, 16, 73, 132, 193};

void main(void) {
    unsigned char i = 0;
    for (;;) {
        P1 = squares[i & 31];
        ++i;
    }
}
