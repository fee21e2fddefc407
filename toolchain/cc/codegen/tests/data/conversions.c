// Conversions through the compiler, one case a function.
#include "library_functions.h"
unsigned int8 a8, b8;
int8 c8;
unsigned int16 u16;
int16 s16;
int24 g, h;
unsigned int24 ug;
int32 w;

// The sum can need nine bits, 255 + 255 = 510, so it must not be cut to a byte before the cast.
void SumAt16(void)
{
    u16 = (unsigned int16)(a8 + b8);
}

void ProductExtended(void)
{
    u16 = (unsigned int16)(a8 * b8);
}

void VariableWidened(void)
{
    u16 = (unsigned int16)a8;
}

void Masked(void)
{
    g = (int24)(c8 & 0x7F);
}

void Narrowed(void)
{
    c8 = (int8)g;
}

// Conversion to _Bool gives 1 for a nonzero value, so h = 256 yields 1 although its low byte is 0.
void Truth(void)
{
    g = (_Bool)h;
}

void WideTruth(void)
{
    g = (_Bool)w;
}

void ByteCompare(void)
{
    if (c8 < 5)
        g = 1;
}

void HalfCompare(void)
{
    if (s16 == u16)
        g = 2;
}

void ChooseConstant(void)
{
    u16 = g ? 3 : 4;
}

void SignedCount(void)
{
    ug = ug >> h;
}

void Dropped(void)
{
    (void)(g + h);
    g = h;
}
