// A thread calling C functions, linked and run: three arguments in registers and the rest in the callee's
// frame, addresses as arguments, calls inside an argument list, recursion in the stack model, a structure and a 32-bit value returned in
// the slot after the arguments, and locals live across a call, which the callee must leave intact. The
// script writes x, y and wideIn into the channel frame, asks for the thread and checks every result.
struct Pair
{
    int24 first;
    int24 second;
};

int24 Add3(int24 a, int24 b, int24 c)
{
    return a + b + c;
}

int24 Sum6(int24 a, int24 b, int24 c, int24 d, int24 e, int24 f)
{
    return a + b + c + d + e + f;
}

// n + (n - 1) + ... + 1, one frame per step.
int24 SumTo(int24 n)
{
    if (n == 0)
        return 0;
    return n + SumTo(n - 1);
}

struct Pair Swap(int24 a, int24 b)
{
    struct Pair p;
    p.first = b;
    p.second = a;
    return p;
}

int32 Pass32(int32 v)
{
    return v;
}

int24 g1, g2;

void Put(int24 *p, int24 v)
{
    *p = v;
}

// Four pointers: three in registers, the fourth in the callee's frame.
int24 Get4(int24 *a, int24 *b, int24 *c, int24 *d)
{
    return *a + *b + *c + *d;
}

// Two locals held in registers across the call.
int24 Keep(int24 v)
{
    int24 k1 = v + 1;
    int24 k2 = v + 2;
    int24 s = Add3(k1, k2, 0);
    return s + k1 + k2;
}

_eTPU_class Calls
{
public:
    int24 x;
    int24 y;
    int24 sum3;
    int24 sum6;
    int24 recursive;
    int24 nested;
    int24 kept;
    struct Pair pair;
    int32 wideIn;
    int32 wide;
    int24 pointed;
    int24 live1;
    int24 live2;
    _eTPU_thread Run(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

_eTPU_thread Calls::Run(_eTPU_matches_disabled)
{
    // Live across every call below, in the registers the callees must give back.
    int24 l1 = x + 7;
    int24 l2 = y + 9;
    sum3 = Add3(x, y, 3);
    sum6 = Sum6(x, y, 1, 2, 3, 4);
#ifdef __ZELT_EABI_SCRATCHPAD_V1_0__
    // A scratchpad frame is one per function: no recursion, and a call in an argument list may not call
    // the function whose arguments are being placed. The same sums within those bounds.
    recursive = Add3(Add3(5, 4, 3), 2, 1);
    nested = Add3(Sum6(x, 1, 2, 0, 0, 0), y, Sum6(3, 2, 1, 0, 0, 0));
#else
    recursive = SumTo(5);
    nested = Add3(Add3(x, 1, 2), y, SumTo(3));
#endif
    kept = Keep(x);
    pair = Swap(x, y);
    wide = Pass32(wideIn);
    Put(&g1, x);
    Put(&g2, y);
    pointed = Get4(&g1, &g2, &g2, &g1);
    live1 = l1;
    live2 = l2;
}

// One row per group of entries.
// clang-format off
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Calls::entries = {
    "1xxx00x", Run, "1xxx01x", Run, "1xxx10x", Run, "1xxx11x", Run,
    "2xxxxxx", Run, "3xxxxxx", Run,
    "4xxxxxx", Run, "5xxxxxx", Run, "6xxxxxx", Run, "7xxxxxx", Run,
    "0111x0x", Run, "0111x1x", Run,
    "000100x", Run, "000101x", Run, "000110x", Run, "000111x", Run,
    "001000x", Run, "001001x", Run, "001010x", Run, "001011x", Run,
    "001100x", Run, "001101x", Run, "001110x", Run, "001111x", Run,
    "010000x", Run, "010001x", Run, "010010x", Run, "010011x", Run,
    "0101x0x", Run, "0101x1x", Run,
    "0110x0x", Run, "0110x1x", Run,
};
// clang-format on
