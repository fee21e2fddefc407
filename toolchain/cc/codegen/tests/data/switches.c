// Switch statements through the compiler, one form a function.
#include "library_functions.h"
int24 g;
unsigned int8 u8;
_eTPU_state_switch_enum Phase { IDLE, RISING, HIGH, FALLING };
_eTPU_state_switch_enum Phase phase;

void Chain(int24 x)
{
    switch (x) { case 0: g = 1; break; case 1: g = 2; break; case 2: g = 3; break; case 3: g = 4; break; default: g = 5; }
}

// There is no default, so x = 10 leaves g unchanged.
void Ten(int24 x)
{
    switch (x) { case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: g = 1; break; case 9: g = 2; }
}

// The ten labels are consecutive but start at 5, so both x = 4 and x = 15 must reach the default.
void Offset(int24 x)
{
    switch (x) { case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: g = 1; break; case 14: g = 2; break; default: g = 3; }
}

// 4 has no label and there is no default, so it must leave g alone although it lies between two
// labels.
void Gap(int24 x)
{
    switch (x) { case 2: case 3: case 5: g = 1; break; case 6: case 7: case 8: case 9: case 10: g = 2; }
}

void Far(int24 x)
{
    switch (x) { case 1: g = 1; break; case 300: g = 2; }
}

void Byte(void)
{
    switch (u8) { case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: g = 1; break; default: g = 2; }
}

void ByteOffset(void)
{
    switch (u8) { case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: g = 1; break; default: g = 2; }
}

void States(void)
{
    _eTPU_state_switch (phase) { case IDLE: case RISING: g = 1; break; case HIGH: g = 2; break; case FALLING: g = 3; }
}

// RISING, HIGH and FALLING are left to the default, whereas States names each enumerator.
void StatesRefused(void)
{
    _eTPU_state_switch (phase) { case IDLE: g = 1; break; default: g = 2; }
}

void OnEnum(void)
{
    switch (phase) { case IDLE: g = 1; break; case RISING: g = 2; break; case HIGH: g = 3; break; case FALLING: g = 4; }
}

// The inner break leaves the inner switch only, so x = 1 ends with g = 3 whatever y is.
void Nested(int24 x, int24 y)
{
    switch (x) { case 1: switch (y) { case 1: g = 1; break; default: g = 2; } g = 3; break; case 2: g = 4; }
}

// The break ends the switch and still reaches the decrement, so n = 1 becomes 0; the continue
// belongs to the while and skips it.
void InLoop(int24 n)
{
    while (n > 0) { switch (n) { case 1: break; case 2: continue; } n = n - 1; }
}

void Empty(int24 x)
{
    switch (x) { default: g = 1; }
}

void NoDefault(int24 x)
{
    switch (x) ;
}

// C allows neither equal case values nor two defaults in one switch.
void Twice(int24 x)
{
    switch (x) { case 1: g = 1; break; case 1: g = 2; break; default: g = 3; break; default: g = 4; }
}

void Lone(void)
{
    case 4: g = 1;
    default: g = 2;
}
