/* A checksum over a buffer in external memory, with an interrupt handler at its vector. */
#include <8051.h>

static __xdata unsigned char buffer[64];
static volatile unsigned char ticks;

void timer0(void) __interrupt(1) { ++ticks; }

static unsigned int sum(const __xdata unsigned char *p, unsigned char n) {
    unsigned int s = 0;
    while (n--) s = (s << 1) ^ *p++;
    return s;
}

void main(void) {
    unsigned char i;
    for (i = 0; i < sizeof buffer; ++i) buffer[i] = i * 7;
    TMOD = 0x01;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    for (;;) P2 = (unsigned char)sum(buffer, sizeof buffer) ^ ticks;
}
