// Coherent accesses declared with value parameters: each argument is the memory itself.
void _CoherentRead24_24(int24 d1, int24 s1, int24 d2, int24 s2);
void _CoherentWrite24_24(int24 d1, int24 s1, int24 d2, int24 s2);
register _A int24 ra;
int24 a1, a2, b1, b2;

void ReadValues(void)
{
    _CoherentRead24_24(a1, b1, ra, b2);
}

void ReadFromRegister(void)
{
    _CoherentRead24_24(a1, ra, a2, b2);
}

void WriteToRegister(void)
{
    _CoherentWrite24_24(a1, b1, ra, b2);
}
