/* Assigns between compatible scalars, pointers, structures and function pointers. */
struct S { int m; char c; } s, t;
int x, y, *p, *q, a[4];
char *text;
_Bool flag;
int g(int v);
int (*fp)(int);
void f(void)
{
    x = y = 2;
    /* With x and y at 2, x runs 5, 3, 24, 12, 2, 4, 2, 2, 10, 8. */
    x += 3; x -= y; x *= 8; x /= 2; x %= 5; x <<= 1; x >>= 1; x &= 7; x |= 8; x ^= y;
    p = 0; p = q; p = a; p += 2;
    s = t;
    fp = g;
    text = "abc";
    flag = x && y;
    x = x ? y : 3;
    p = x ? p : 0;
    x = (x, y);
    x = (int)'a' + (unsigned char)300;
    x = sizeof(x) + sizeof(struct S) + sizeof s;
}
