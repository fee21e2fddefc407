/* Every kind of declaration the COFF reader turns into types, scopes and symbols. */
typedef unsigned char byte_t;
/* BLUE follows GREEN and takes the value 6, so the values 0, 5 and 6 leave a gap. */
enum colour { RED, GREEN = 5, BLUE };
struct point {
    short x;
    short y;
};
union word {
    short whole;
    char half[2];
};
/* The three widths add up to 8 bits: 1, 3 and 4. */
struct flags {
    unsigned ready : 1;
    unsigned mode : 3;
    unsigned level : 4;
};
struct record {
    struct point where;
    union word w;
    struct flags f;
    enum colour c;
    byte_t tag;
};
typedef int (*handler_t)(int);

short grid[3][4];
struct record records[2];
handler_t handlers[2];
int count;
int seed = 0x1234;
short table[4] = {1, 2, 3, 4};

static int twice(int v) {
    return v + v;
}

int apply(handler_t h, int v) {
    return h(v);
}

int keep(register int n) {
    return n + seed;
}

int counter(void) {
    /* The storage is static while the name belongs to the function's scope. */
    static int calls;
    calls = calls + 1;
    {
        /* The extra braces give inner a scope nested in the function's own. */
        int inner = calls + table[1];
        count = inner;
    }
    return calls;
}

int main(void) {
    handlers[0] = twice;
    grid[1][2] = 7;
    records[0].f.mode = 5;
    records[1].c = BLUE;
    return apply(handlers[0], keep(count)) + counter();
}
