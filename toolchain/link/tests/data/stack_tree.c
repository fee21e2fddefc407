// Threads calling C functions of different stack use in the stack model: a fourth argument and on lies
// in the callee's frame, and a function that calls another saves its return address there too. One
// thread's deepest path is not its first call, and one callee lies on no thread's deepest path.
int24 g1, g2;

int24 Leaf(int24 a, int24 b, int24 c, int24 d)
{
    return a + b + c + d;
}

int24 Side(int24 a, int24 b, int24 c, int24 d, int24 e, int24 f, int24 g)
{
    return a + b + c + d + e + f + g;
}

int24 Deep(int24 v)
{
    int24 x = Leaf(v, 1, 2, 3);
    int24 y = Leaf(x, v, 1, 2);
    return x + y + v;
}

int24 Wide(int24 a, int24 b, int24 c, int24 d, int24 e)
{
    return Deep(a) + b + c + d + e;
}

_eTPU_class Tree
{
public:
    int24 out;
    int24 other;
    _eTPU_thread Small(_eTPU_matches_disabled);
    _eTPU_thread Start(_eTPU_matches_disabled);
    _eTPU_entry_table table;
};

_eTPU_thread Tree::Small(_eTPU_matches_disabled)
{
    other = Deep(g2);
}

_eTPU_thread Tree::Start(_eTPU_matches_disabled)
{
    int24 keep = g1 + 3;
    out = Leaf(keep, 1, 2, 3) + Side(1, 2, 3, 4, 5, 6, keep) + Wide(g1, g2, 1, 2, 3) + keep;
}

// clang-format off
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Tree::table = {
    "1xxx00x", Start, "1xxx01x", Start, "1xxx10x", Start, "1xxx11x", Start,
    "2xxxxxx", Start, "3xxxxxx", Start,
    "4xxxxxx", Start, "5xxxxxx", Start, "6xxxxxx", Start, "7xxxxxx", Small,
    "0111x0x", Start, "0111x1x", Start,
    "000100x", Start, "000101x", Start, "000110x", Start, "000111x", Start,
    "001000x", Start, "001001x", Start, "001010x", Start, "001011x", Start,
    "001100x", Start, "001101x", Start, "001110x", Start, "001111x", Start,
    "010000x", Start, "010001x", Start, "010010x", Start, "010011x", Start,
    "0101x0x", Start, "0101x1x", Start,
    "0110x0x", Start, "0110x1x", Start,
};
// clang-format on
