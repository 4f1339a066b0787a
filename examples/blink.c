/* An 8051 program that blinks a LED on port 1, built with:
 *   sdcc -mmcs51 blink.c && cp blink.ihx blink.hex
 */
#include <8051.h>

static void wait(unsigned int ticks) {
    while (ticks--) {
        __asm nop __endasm;
    }
}

void main(void) {
    for (;;) {
        P1_0 = !P1_0;
        wait(50000u);
    }
}
