// Inline assembly blocks of an eTPU C thread, run in the simulator: what they write lands in the channel
// frame variable, the global, the array element and the structure member they name.
int24 g;
int24 arr[4];
struct S { int24 w; int24 x; } s;

_eTPU_class Inline
{
public:
    int24 result;
    int24 fromGlobal;
    int24 fromArray;
    int24 fromMember;
    _eTPU_thread Run(_eTPU_matches_disabled);
    _eTPU_thread Other(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

_eTPU_thread Inline::Run(_eTPU_matches_disabled)
{
#asm
    alu p = ((u24) 0)+0x123;;
    ram result = p;;
    alu p = ((u24) 0)+0x45;;
    ram g = p;;
    alu p = ((u24) 0)+0x67;;
    ram arr[2] = p;;
    alu p = ((u24) 0)+0x89;;
    ram s.x = p;;
#endasm
    fromGlobal = g;
    fromArray = arr[2];
    fromMember = s.x;
}

_eTPU_thread Inline::Other(_eTPU_matches_disabled)
{
    result = 0xBAD;
}

_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Inline::entries = {
    "1xxx00x", Other, "1xxx01x", Other, "1xxx10x", Other, "1xxx11x", Other,
    "2xxxxxx", Other, "3xxxxxx", Other,
    "4xxxxxx", Other, "5xxxxxx", Other, "6xxxxxx", Other, "7xxxxxx", Run,
    "0111x0x", Other, "0111x1x", Other,
    "000100x", Other, "000101x", Other, "000110x", Other, "000111x", Other,
    "001000x", Other, "001001x", Other, "001010x", Other, "001011x", Other,
    "001100x", Other, "001101x", Other, "001110x", Other, "001111x", Other,
    "010000x", Other, "010001x", Other, "010010x", Other, "010011x", Other,
    "0101x0x", Other, "0101x1x", Other,
    "0110x0x", Other, "0110x1x", Other,
};
