/* Assignments, compound assignments, ?:, the comma operator, casts and sizeof. */
typedef struct { int24 period; int8 duty, mode; } Pwm;
_eTPU_state_switch_enum Phase { IDLE, RISING, FALLING } phase;
int24 count, limit; unsigned int24 ticks; int16 half; unsigned int8 flags; int8 small;
_Bool ready; char *message; int24 *cursor; int24 samples[4]; Pwm pwm, saved;
int24 scale(int24 v);
int24 (*hook)(int24);
void update(void)
{
    count = limit = 0;
    /* With limit at 0, count runs 3, 3, 24, 120. */
    count += 3; count -= limit; count *= 8; count *= 5; ticks /= 4; ticks %= 16;
    half += count; small -= 300; flags |= 0x80; flags &= 0x7f; flags ^= 1; ticks <<= 2; ticks >>= 1;
    cursor = samples; cursor += 2; cursor = 0;
    pwm = saved; hook = scale;
    phase = RISING;
    /* Here count is 120 and limit 0, so ready becomes 0, then 1 on the next line, and the first ?:
       below picks limit. */
    ready = count && limit;
    ready = !ready;
    message = "abc";
    count = ready ? limit : 7;
    cursor = count ? cursor : 0;
    count = (limit, 5);
    /* Each cast keeps the low bits: 200 becomes -56, -1 becomes 255, and 40000 becomes -25536 in
       16 bits. */
    small = (signed char)200; flags = (unsigned char)-1; half = (short)40000;
    count = (int24)ticks + (int24)(unsigned int24)-1;
    cursor = (int24 *)0x101;
    count = sizeof(count) + sizeof(Pwm) + sizeof samples + sizeof(int16);
    small = 1 ? 2 : 3;
}
