/* A program of our own for the disassembly comparison: constructs that make the compiler use many of the
   CPU32's instruction forms (bytes, words and longs, signed and unsigned compares, long multiply and
   divide, 64-bit sums, bit operations, switch tables, absolute and PC-relative addressing, register lists,
   calls through pointers). It is compiled, never run. */

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef long long s64;
typedef unsigned long long u64;

/* The volatile cast makes each use a real memory access of the given width at a constant address,
   so the compiler can neither merge nor drop it. */
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

struct record {
    u8 flags;
    u8 kind;
    u16 count;
    int values[6];
    struct record* next;
};

static struct record pool[8];
static int table[64];
static const char text[] = "cpu32";
volatile u32 ticks;
s64 wide_total;
int (*handler)(int, int);

/* Defined here as plain loops because a compiler may call memcpy by itself for a structure
   assignment such as those in copy_records. */
void* memcpy(void* to, const void* from, unsigned long n) {
    u8* d = to;
    const u8* s = from;
    while (n--) {
        *d++ = *s++;
    }
    return to;
}

void* memset(void* to, int value, unsigned long n) {
    u8* d = to;
    while (n--) {
        *d++ = (u8)value;
    }
    return to;
}

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }

/* A zero divisor returns 0 before the division, which C leaves undefined; the three functions
   after this one keep the same guard. */
int divide(int a, int b) { return b ? a / b : 0; }
unsigned udivide(unsigned a, unsigned b) { return b ? a / b : 0; }
int modulo(int a, int b) { return b ? a % b : 0; }
unsigned umodulo(unsigned a, unsigned b) { return b ? a % b : 0; }
short sdiv16(int a, short b) { return b ? (short)(a / b) : 0; }
int mul16(short a, short b) { return a * b; }
unsigned umul16(u16 a, u16 b) { return (unsigned)a * b; }
int mul32(int a, int b) { return a * b; }
s64 mul64(int a, int b) { return (s64)a * b; }
u64 umul64(u32 a, u32 b) { return (u64)a * b; }
s64 add64(s64 a, s64 b) { return a + b; }
s64 sub64(s64 a, s64 b) { return a - b; }
s64 neg64(s64 a) { return -a; }
u64 shl64(u64 a) { return a << 3; }
/* A shift past 32 crosses the two halves: only the upper long contributes, moved down by one
   further bit. */
u64 shr64(u64 a) { return a >> 33; }

/* Signed a shifts right arithmetically and unsigned b logically, once by a constant and once by n,
   which must lie in 0 to 31. */
int shifts(int a, unsigned b, int n) {
    int r = a >> 3;
    r ^= (int)(b >> 5);
    r += a << n;
    r -= (int)(b >> n);
    r |= a >> n;
    return r;
}

/* n must be 1 to 31, since 0 would shift right by 32, which is undefined. With x 0x80000001 and n
   4 the result is 0x00000018. */
u32 rotate(u32 x, int n) { return (x << n) | (x >> (32 - n)); }
/* x is promoted to int before shifting, so the cast has to drop the bits above 15: 7 becomes 0x70. */
u16 rotate16(u16 x) { return (u16)((x << 4) | (x >> 12)); }
u32 swap_halves(u32 x) { return (x >> 16) | (x << 16); }

/* Eight dense cases suit a jump table. The results follow 10 + 11 * c, and values outside 0 to 7
   give -1. */
int classify(int c) {
    switch (c) {
    case 0:
        return 10;
    case 1:
        return 21;
    case 2:
        return 32;
    case 3:
        return 43;
    case 4:
        return 54;
    case 5:
        return 65;
    case 6:
        return 76;
    case 7:
        return 87;
    default:
        return -1;
    }
}

/* Each ordering sets its own bit, then the equality and sign tests are added as 0 or 1. For (1, 2,
   3, 4) the bits are 1, 2, 8 and 64, and ua != ub adds one: 76. */
int compares(int a, int b, unsigned ua, unsigned ub) {
    int r = 0;
    if (a < b)
        r |= 1;
    if (a <= b)
        r |= 2;
    if (a > b)
        r |= 4;
    if (ua < ub)
        r |= 8;
    if (ua >= ub)
        r |= 16;
    if (ua > ub)
        r |= 32;
    if (ua <= ub)
        r |= 64;
    r += (a == b);
    r += (ua != ub);
    r += (a < 0);
    return r;
}

/* Bit numbers come both as constants and from n, which must stay in 0 to 31. */
int bits(u32 x, int n) {
    int r = 0;
    if (x & (1u << 5))
        r++;
    if (x & (1u << n))
        r += 2;
    x |= 1u << 9;
    x &= ~(1u << 2);
    x ^= 1u << n;
    return r + (int)x;
}

/* A cleared record ends with flags 0x90; bit 2 is then clear, so kind stays as it was. */
void flags(struct record* p) {
    p->flags |= 0x80;
    p->flags &= (u8)~0x01;
    p->flags ^= 0x10;
    if (p->flags & 0x04)
        p->kind = 3;
}

signed char narrow(int x) { return (signed char)(x + 1); }
short halfword(signed char c) { return (short)(c * 3); }
int widen(short s) { return s + 7; }
unsigned zero_extend(u8 c) { return c + 1u; }

/* The second test keeps i inside table whatever n is; zero or a negative n gives 0. */
int sum_table(int n) {
    int total = 0;
    for (int i = 0; i < n && i < 64; ++i) {
        total += table[i];
    }
    return total;
}

int indexed(const int* values, int i, short j) { return values[i] + values[j] + values[i + 3]; }

/* The mask limits the index to 0 to 3, inside the six values. The list must end in a null pointer,
   or the loop does not finish. */
int chain(struct record* r) {
    int total = 0;
    while (r) {
        total += r->values[r->kind & 3] + r->count;
        r = r->next;
    }
    return total;
}

/* Two consecutive records are copied, so both pointers need room for two. */
void copy_records(struct record* to, const struct record* from) {
    *to = *from;
    to[1] = from[1];
}

/* Many values stay live across the loop to put pressure on the registers; out needs four elements. */
void registers_heavy(int* out, int a, int b, int c, int d) {
    int e = a * b, f = b * c, g = c * d, h = d * a, i = a + c, j = b + d, k = e - g;
    for (int n = 0; n < 4; ++n) {
        out[n] = e + f * n + g - h + i * j + k;
        e += out[n] >> 1;
        k ^= f;
    }
}

void peripherals(void) {
    REG16(0xFFFA04) = 0x7F00;
    REG8(0xFFFC18) = 0x12;
    /* These two addresses fit a sign-extended 16-bit absolute address, while those starting with
       0xFFF need the long form. */
    REG16(0x7FF0) = REG16(0x1000) + 1;
    while (!(REG16(0xFFFC0C) & 0x0100)) {
    }
}

/* Odd a selects add and even a selects sub; (3, 4) gives 7 + 7 = 14. */
int call_through(int a, int b) {
    handler = (a & 1) ? add : sub;
    return handler(a, b) + handler(b, a);
}

int absolute(int x) { return x < 0 ? -x : x; }
int minimum(int a, int b) { return a < b ? a : b; }
unsigned umaximum(unsigned a, unsigned b) { return a > b ? a : b; }
int is_zero(int x) { return x == 0; }
int negative_constant(void) { return -123456; }
int small_constant(void) { return 100; }
int string_length(const char* s) {
    int n = 0;
    while (*s++)
        ++n;
    return n;
}

u32 checksum(const u8* p, int n) {
    u32 sum = 0;
    while (n-- > 0) {
        sum = (sum << 1) + *p++;
        if (sum & 0x80000000u)
            sum ^= 0x04C11DB7u;
    }
    return sum;
}

/* The test against -1 matches the CPU32's decrement-and-branch loop. Starting from 5, the body
   runs six times and adds 15 in total. */
void count_down(volatile int* p, short n) {
    do {
        *p += n;
    } while (--n != -1);
}

int recurse(int n) { return n <= 1 ? 1 : n * recurse(n - 1); }

/* Calls the functions with small arguments and gathers most results in the volatile ticks, so that
   the work has a visible use. */
void _start(void) {
    int local[8];
    struct record a;
    memset(&a, 0, sizeof a);
    pool[0].next = &pool[1];
    for (int i = 0; i < 64; ++i) {
        table[i] = i * 3 - 7;
    }
    registers_heavy(local, 1, 2, 3, 4);
    copy_records(&pool[2], &pool[0]);
    wide_total = add64(mul64(local[0], local[1]), sub64(neg64(local[2]), (s64)umul64(5, 7)));
    wide_total += (s64)shl64((u64)wide_total) + (s64)shr64((u64)wide_total);
    ticks = (u32)(divide(local[3], 3) + udivide(9, 2) + modulo(7, 3) + umodulo(8, 5) + sdiv16(40, 3) +
                  mul16(3, 4) + (int)umul16(5, 6) + mul32(7, 8));
    ticks += (u32)(shifts(local[4], 77, 3) + (int)rotate(ticks, 5) + rotate16(7) + (int)swap_halves(ticks) +
                   classify(local[5] & 7) + compares(1, 2, 3, 4) + bits(ticks, 3));
    flags(&a);
    ticks += (u32)(narrow(5) + halfword(3) + widen(9) + (int)zero_extend(200) + sum_table(10) +
                   indexed(table, 2, 3) + chain(pool) + call_through(3, 4));
    peripherals();
    ticks += (u32)(absolute(-5) + minimum(3, 4) + (int)umaximum(5, 6) + is_zero(0) + negative_constant() +
                   small_constant() + string_length(text) + (int)checksum((const u8*)text, 5) + recurse(5));
    count_down((volatile int*)&local[6], 5);
    for (;;) {
    }
}
