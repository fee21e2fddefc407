/* The second unit: calls back into the first through its prototype. */
#include "shapes.h"

int run(int n);

int scale(int v, int by) {
    u8 small = (u8)v;
    if (by > 100)
        return run(by - 100);
    return v * by + small;
}

int offset_of(const struct flags* f) {
    return f->on ? f->mid : f->wide;
}
