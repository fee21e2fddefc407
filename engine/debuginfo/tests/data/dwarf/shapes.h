/* Types shared by the two units of the debug-information tests. */
#include <stddef.h>

typedef unsigned char u8;

enum mode { IDLE = 0, RUN = 3, HALT = -2 };

struct flags {
    unsigned int lo : 3;
    unsigned int mid : 5;
    int wide;
    _Bool on;
};

union word {
    int whole;
    u8 bytes[4];
};

int scale(int v, int by);
int offset_of(const struct flags* f);
