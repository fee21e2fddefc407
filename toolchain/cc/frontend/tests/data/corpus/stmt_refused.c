/* Statements the dialect refuses; each message comes at its own line. */
struct flags { int24 on; } state;
int24 count, *where;
int8 *other;
fract16 level;
_eTPU_state_switch_enum mode { OFF, ON };

void refused(void)
{
    if (state) count = 1; while (state) count = 2;
    for (; state; ) count = 3;
    switch (level) { default: break; }
    _eTPU_state_switch (count) { default: break; }
    switch (count) { case count: break; case ON: break; }
twice:
    count++;
twice:
    count--;
}

int24 no_value(void)
{
    return; }

int24 *wrong_pointer(void)
{
    return other; }

int24 *null_pointer(void)
{
    return 0;
}
