// Arguments wider than a register: a 32-bit value and a structure go to the callee's frame by block
// copies, each followed by a small argument in a register.
struct pair { int24 x; int24 y; };
int32 w32;
struct pair sp;
int24 out;

int24 TakeWide(int32 v, int24 k)
{
    return k;
}

int24 TakePair(struct pair p, int24 k)
{
    return k;
}

void Caller(void)
{
    out = TakeWide(w32, 5);
    out = TakePair(sp, out);
}
