// Results wider than a register: 32 bits and a structure, returned in the slot after the arguments.
struct Pair
{
    int24 x;
    int24 y;
};
int32 w, v;
struct Pair pr, other;
int24 g;

int32 Wide(int32 a)
{
    return a;
}

struct Pair MakePair(int24 a, int24 b)
{
    struct Pair p;
    p.x = a;
    p.y = b;
    return p;
}

void TakeWide(void)
{
    w = Wide(v);
}

void TakePair(void)
{
    pr = MakePair(1, g);
}

void CopyPair(void)
{
    pr = other;
}
