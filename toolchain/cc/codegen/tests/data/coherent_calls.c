// Coherent reads and writes, one case a function; the tests give the generator the intrinsics' rows.
void _CoherentRead24_24(int24 *d1, int24 *s1, int24 *d2, int24 *s2);
void _CoherentWrite24_24(int24 *d1, int24 s1, int24 *d2, int24 s2);
void _CoherentRead24_32(int24 *d1, int24 *s1, int32 *d2, int32 *s2);
void _CoherentWrite24_32(int24 *d1, int24 s1, int32 *d2, int32 s2);
int24 a1, a2, b1, b2;
int32 w1, w2;
int24 table[4];

void ReadDirect(void)
{
    _CoherentRead24_24(&a1, &b1, &a2, &b2);
}

void ReadWide(void)
{
    _CoherentRead24_32(&a1, &b1, &w1, &w2);
}

// The first source address arrives in a parameter, so it is known at run time only, while the
// other three operands are globals.
void ReadFirstThroughPointer(int24 *p)
{
    _CoherentRead24_24(&a1, p, &a2, &b2);
}

// The pointer is to int32 because the second pair of the 24_32 prototype is 32 bits wide.
void ReadSecondThroughPointer(int32 *p)
{
    _CoherentRead24_32(&a1, &b1, &w1, p);
}

void ReadBothThroughPointers(int24 *p, int24 *q)
{
    _CoherentRead24_24(&a1, p, &a2, q);
}

void WriteDirect(void)
{
    _CoherentWrite24_24(&a1, b1, &a2, b2);
}

void WriteWide(void)
{
    _CoherentWrite24_32(&a1, b1, &w1, w2);
}

void WriteFirstThroughPointer(int24 *p)
{
    _CoherentWrite24_24(p, b1, &a2, b2);
}

void WriteSecondThroughPointer(int24 *p)
{
    _CoherentWrite24_24(&a1, b1, p, b2);
}

// The argument has a side effect that must happen once: with i = 2 the read takes table[2] and i
// becomes 3.
void ReadSideEffect(int24 i)
{
    _CoherentRead24_24(&a1, &table[i++], &a2, &b2);
}

void WriteSideEffect(int24 i)
{
    _CoherentWrite24_24(&a1, b1, &table[i++], b2);
}
