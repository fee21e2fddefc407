/* Refused assignments, conditions, casts and sizeof, and the warnings of accepted ones. */
struct S { int24 m; } s;
struct Later;
_eTPU_state_switch_enum Phase { IDLE, RISING } phase;
_eTPU_state_switch_enum Other { ONLY } other;
int24 x, *p, *q, a[3]; int32 wide; const int24 k = 1; _Bool flag; int8 small;
void refuse(void)
{
    a = p;
    p = 1;
    x = s;
    k = 2;
    wide += 1;
    phase = ONLY;
    phase = 3;
    phase += 1;
    x = s ? 1 : 2;
    p = x ? p : q;
    x = (int24)s;
    p = (_eTPU_state_switch_enum Phase)x;
    x = sizeof(struct Later);
    p = "abc";
    p = (int24 *)0x102;
    p = (int24 *)-4;
    flag = small;
}
