/* Built at -O2: the compiler inlines twice() into use() and keeps an out-of-line copy for the pointer,
 * and the declaration of shared before its definition makes the definition a DIE that names only the
 * declaration. */
extern int shared[3];

int shared[3] = {7, 8, 9};

static int twice(int v) {
    static int calls;
    ++calls;
    {
        volatile int k = v * 2;
        return k + calls;
    }
}

int (*volatile keep)(int) = twice;

int use(int v) {
    return twice(v) + 1;
}

void _start(void) {
    for (;;)
        shared[0] = keep(use(shared[1]));
}
