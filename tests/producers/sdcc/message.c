/* Strings sent on the serial port, placed high in code memory. */
#include <8051.h>

static __code const char *const lines[] = {"ihex2sim test\r\n", "second line of text\r\n", "third\r\n"};

static void send(const char *s) {
    while (*s) {
        SBUF = *s++;
        while (!TI) {
        }
        TI = 0;
    }
}

void main(void) {
    unsigned char i;
    SCON = 0x50;
    for (;;)
        for (i = 0; i < 3; ++i) send(lines[i]);
}
