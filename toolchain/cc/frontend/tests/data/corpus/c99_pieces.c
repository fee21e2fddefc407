/* The C99 pieces the dialect takes: _Bool, inline, long long, mixed declarations and statements,
   declarations in for heads; and the common C around them. */

static inline int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

_Bool ready = 0;
long long wide = 0x7FFFFFFFLL;
unsigned long long wider = 017777u;
signed char small = -1;
/* Floating types only name types here: the dialect has no floating objects. */
typedef double ratio_t;
typedef float half_t;
unsigned int float_sizes = sizeof(int8) + sizeof(int24);
char banner[] = "pwm" " channel" " 1";
int grid[2][3] = { { 1, 2, 3 }, { 4, 5, 6 }, };
int (*handler)(int);
struct point { int x, y; } origin = { 0, 0 };
union word { unsigned int all; unsigned char bytes[4]; };

int sum_to(int n)
{
    int total = 0;
    for (int i = 0; i < n; i++)
        total += i;
    total *= 2;
    int twice = total;
    for (int j = n; j > 0; ) {
        j--;
        twice -= j;
    }
    _Bool odd = n & 1;
    if (odd)
        twice = clamp(twice, 0, 100);
    return twice + (int) sizeof(int) + sizeof origin;
}
