/* Runs from reset to its BGND word on a CPU32 simulator and on a board alike: calls, a stack, loops,
 * multiplies and divides, so that every register changes on the way. */

void start(void);
void run(void) __attribute__((noreturn, used));

/* A reset leaves the condition codes and the data and address registers as they were, so the program
 * sets them first, as start-up code does. */
__asm__(".globl start\n"
        "start:\n"
        "\tmove.w #0x2700,%sr\n"
        "\tlea zeros,%a0\n"
        "\tmovem.l (%a0),%d0-%d7/%a0-%a6\n"
        "\tmove.l %a0,%usp\n"
        "\tbra run\n"
        "zeros:\n"
        "\t.fill 15,4,0\n");

/* Reset: the supervisor stack, then the first instruction. */
__attribute__((section(".vectors"), used)) void (*const reset_vectors[2])(void) = {
    (void (*)(void))0x7F000, start};

volatile unsigned long results[12];

static unsigned long fib(unsigned long n) {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

void run(void) {
    unsigned long mix = 0x9E3779B9ul;
    for (unsigned long i = 0; i < 12; ++i) {
        mix = mix * 2654435761ul + fib(i);
        results[i] = mix / (i + 3) ^ (mix << (i & 7));
    }
    for (;;) {
        __asm__ volatile(".short 0x4afa"); /* BGND */
    }
}
