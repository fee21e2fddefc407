/* Initializers of every form: scalars, addresses, strings, arrays with and without size, nested
   structures with and without braces, unions, _Bool arrays, bit fields, and locals set at run time. */

enum level { LOW, MID = 5, HIGH };

int8 small = -5;
unsigned int8 byte = 0xF0;
int16 half = -300;
int24 word = 0x123456;
int32 wide = -2;
fract16 gain = 0.5;
int24 rounded = 3.75;
enum level start = HIGH;
char letter = 'q';

struct inner { int8 b, c; };
struct outer { int8 a; struct inner d; int24 e; };
struct outer nested = { 1, { 2, 3 }, 4 };
struct outer elided = { 1, 2, 3, 4 };
struct outer partial = { 7, { 8 } };
struct inner pairs[2] = { 1, 2, 3 };

union either { int8 narrow; int24 broad; } choice = { 9 };

int8 table[] = { 10, 20, 30 };
int8 rows[][2] = { { 1, 2 }, { 3, 4 } };
int8 grid[2][2] = { { 5 }, { 6, 7 } };
int24 pointed[3] = { 1, 2, 3 };
int24 *first = 0;
int24 *third = &pointed[2];
int8 *member = &nested.d.c;
char *greeting = "hi";
char text[] = "ab\n";
char cut[2] = "xyz";

_Bool flags[4] = { 1, 0, 1, 1 };
_Bool loose[] = { 0, 1 };

struct bits { unsigned int8 low : 3; unsigned int8 high : 4; } packed = { 5, 9 };

const int24 limit = 100;

int24 total(int24 n)
{
    int24 sum = n * 2;
    int8 local[3] = { 1 };
    struct inner copy = nested.d;
    static int16 calls = 1;
    calls++;
    return sum + local[0] + copy.b;
}
