// Data of 8, 16, 24 and 32 bits moved through globals, a global structure and arrays, structures in the
// channel frame, locals that force a frame and a pointer, by one thread, linked and run: the script writes
// the inputs into channel 0's frame and checks every output, that the inputs are left as they were and
// that a member's store leaves the rest of its structure alone. The 16-bit data come and go as structure
// members.
struct S
{
    unsigned int8 a;
    unsigned int16 b;
    unsigned int24 c;
    unsigned int32 d;
};

unsigned int8 g8;
unsigned int16 g16;
unsigned int24 g24;
unsigned int32 g32;
struct S gs;
unsigned int8 ga[5];
unsigned int16 gh[3];

_eTPU_class Mem
{
public:
    unsigned int8 in8;
    unsigned int24 in24;
    unsigned int32 in32;
    // The 16-bit input is its b.
    struct S inS;
    unsigned int8 out8;
    unsigned int24 out24;
    unsigned int32 out32;
    struct S outS;
    unsigned int8 outSa;
    unsigned int24 outSc;
    unsigned int32 outSd;
    unsigned int8 outA;
    // Only its b is written.
    struct S outT;
    unsigned int24 outF;
    unsigned int24 outP;
    _eTPU_thread Run(_eTPU_matches_disabled);
    _eTPU_entry_table entries;
};

_eTPU_thread Mem::Run(_eTPU_matches_disabled)
{
    unsigned int24 local[3];
    unsigned int24 *p;
    int24 i;
    g8 = in8;
    g16 = inS.b;
    g24 = in24;
    g32 = in32;
    out8 = g8;
    out24 = g24;
    out32 = g32;
    gs.a = in8;
    gs.b = g16;
    gs.c = in24;
    gs.d = in32;
    outS = gs;
    outSa = outS.a;
    outSc = outS.c;
    outSd = outS.d;
    ga[2] = in8;
    outA = ga[2];
    i = 1;
    gh[i] = g16;
    outT.b = gh[i];
    local[0] = in24;
    local[1] = local[0] + 1;
    outF = local[1];
    p = &g24;
    *p = *p + 2;
    outP = g24;
}

// clang-format off
_eTPU_standard_ET _eTPU_outputpin_ET _eTPU_cfsr_0_ET _eTPU_entry_table Mem::entries = {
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
