/* The first unit: globals, statics, a 2-by-3 array, qualifiers, nested blocks and a call to the other unit.
 */
#include "shapes.h"

int grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
const char* title = "dw";
volatile int ticks;
static short hidden = 7;
enum mode state = RUN;
union word w;
struct flags fl;

/* The image keeps the sizes and offsets that the tests compare with the types. */
const unsigned int sizes[] = {sizeof grid,
                              sizeof grid[0],
                              sizeof(struct flags),
                              sizeof(union word),
                              offsetof(struct flags, wide),
                              offsetof(struct flags, on),
                              sizeof(enum mode)};

static int twice(int x) {
    int r = x * 2;
    {
        int inner = r + 1;
        r = inner;
        {
            short deep = (short)r;
            r += deep;
        }
    }
    return r;
}

int run(int n) {
    static int calls;
    int total = 0;
    for (int i = 0; i < n; ++i) {
        total += scale(grid[i & 1][i % 3], twice(i));
    }
    calls++;
    ticks = calls + hidden + offset_of(&fl) + (int)w.bytes[0] + title[0];
    return total;
}

void _start(void) {
    state = (enum mode)run(3);
    for (;;) {
    }
}
