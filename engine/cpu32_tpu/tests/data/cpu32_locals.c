/* A call whose locals live in its frame, built without optimisation: the debugger finds them at A6. */

volatile int result;

static int sum_to(int n) {
    int total = 0;
    for (int i = 1; i <= n; ++i) {
        total += i; /* the breakpoint's line */
    }
    return total;
}

void start(void) {
    int limit = 10;
    result = sum_to(limit);
    __asm__ volatile(".word 0x4afa");
}
