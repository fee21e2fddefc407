// Every comparison and logical operator over two channel-frame values, signed and unsigned, computed by
// one thread on a host service request; the script writes the values and reads the results back.
_eTPU_class Conditions {
public:
    int24 x;
    int24 y;
    unsigned int24 ux;
    unsigned int24 uy;
    int24 eq;
    int24 ne;
    int24 lt;
    int24 le;
    int24 gt;
    int24 ge;
    int24 ult;
    int24 ule;
    int24 ugt;
    int24 uge;
    int24 both;
    int24 either;
    int24 none;
    int24 negative;
    int24 positive;
    int24 nonzero;
    int24 five;
    int24 notMinusOne;
    int24 chosen;
    int24 branched;
    _eTPU_thread Compute(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

_eTPU_thread Conditions::Compute(_eTPU_matches_disabled) {
    eq = x == y;
    ne = x != y;
    lt = x < y;
    le = x <= y;
    gt = x > y;
    ge = x >= y;
    ult = ux < uy;
    ule = ux <= uy;
    ugt = ux > uy;
    uge = ux >= uy;
    both = x && y;
    either = x || y;
    none = !x;
    negative = x < 0;
    positive = 0 < x;
    nonzero = 0 < ux;
    five = x == 5;
    notMinusOne = x != -1;
    chosen = x ? y : x;
    if ((x < y && y != 0) || !ux)
        branched = 1;
    else
        branched = 2;
}

// One row per group of entries.
// clang-format off
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Conditions::entries = {
    "1xxx00x", Compute, "1xxx01x", Compute, "1xxx10x", Compute, "1xxx11x", Compute,
    "2xxxxxx", Compute, "3xxxxxx", Compute,
    "4xxxxxx", Compute, "5xxxxxx", Compute, "6xxxxxx", Compute, "7xxxxxx", Compute,
    "0111x0x", Compute, "0111x1x", Compute,
    "000100x", Compute, "000101x", Compute, "000110x", Compute, "000111x", Compute,
    "001000x", Compute, "001001x", Compute, "001010x", Compute, "001011x", Compute,
    "001100x", Compute, "001101x", Compute, "001110x", Compute, "001111x", Compute,
    "010000x", Compute, "010001x", Compute, "010010x", Compute, "010011x", Compute,
    "0101x0x", Compute, "0101x1x", Compute,
    "0110x0x", Compute, "0110x1x", Compute,
};
// clang-format on
