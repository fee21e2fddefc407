// Repeated subexpressions of an eTPU C thread around a loop, a branch, a call and stores through a
// pointer, to an element and to a member: the results are the same with the temporaries and without.
int24 a, b, c, k;
int24 arr[4];
struct Pair { int24 u; int24 v; } s;
int24 *p;

int24 twice(int24 v)
{
    return v + v;
}

_eTPU_class Cse
{
public:
    int24 r1;
    int24 r2;
    int24 r3;
    int24 r4;
    int24 r5;
    int24 r6;
    int24 r7;
    int24 r8;
    int24 r9;
    int24 r10;
    int24 r11;
    _eTPU_thread Run(_eTPU_matches_disabled);
    _eTPU_thread Loop(_eTPU_matches_disabled);
    _eTPU_thread Other(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

_eTPU_thread Cse::Run(_eTPU_matches_disabled)
{
    int24 n;
    a = 3;
    b = 5;
    c = 7;
    r1 = a * b + c;
    r2 = a * b + 1;
    n = 3;
    k = 0;
    while (n)
    {
        k = k + a * b;
        a = a + 1;
        n = n - 1;
    }
    r3 = k;
    r4 = a * b + c;
    p = &arr[1];
    arr[1] = a + b;
    r5 = *p + a + b;
    *p = 1;
    r6 = *p + a + b;
    s.u = a * c;
    s.v = s.u + a * c;
    r7 = s.v;
    if (r1 > 20)
        r8 = a * b + 2;
    else
        r8 = a * b + 3;
    r9 = a * b + twice(a * b);
}

// Computed before the loop, read in every iteration.
_eTPU_thread Cse::Loop(_eTPU_matches_disabled)
{
    int24 n;
    k = 0;
    n = 2;
    r10 = a * c + 1;
    while (n)
    {
        k = k + a * c;
        n = n - 1;
    }
    r11 = k;
}

_eTPU_thread Cse::Other(_eTPU_matches_disabled)
{
    r1 = 0xBAD;
}

_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Cse::entries = {
    "1xxx00x", Other, "1xxx01x", Other, "1xxx10x", Other, "1xxx11x", Other,
    "2xxxxxx", Other, "3xxxxxx", Other,
    "4xxxxxx", Other, "5xxxxxx", Other, "6xxxxxx", Loop, "7xxxxxx", Run,
    "0111x0x", Other, "0111x1x", Other,
    "000100x", Other, "000101x", Other, "000110x", Other, "000111x", Other,
    "001000x", Other, "001001x", Other, "001010x", Other, "001011x", Other,
    "001100x", Other, "001101x", Other, "001110x", Other, "001111x", Other,
    "010000x", Other, "010001x", Other, "010010x", Other, "010011x", Other,
    "0101x0x", Other, "0101x1x", Other,
    "0110x0x", Other, "0110x1x", Other,
};
