// Library calls of each target group: the targets that have them accept them.
#include "library_functions.h"
int24 g;

void Plain(void)
{
    __nop();
    ZELT_NOP();
}

void Channel(void)
{
    ZELT_SetFlag0();
    ZELT_ClearAllEvents();
    ZELT_ForceOutputPinHigh();
}

void PlusOnly(void)
{
    ZELT_UserDefinedChannelMode();
}

void Tests(void)
{
    if (ZELT_IsLatchedTransitionA())
        g = 1;
}
