/* Mixes operators without parentheses, so the result depends on precedence. */
struct P { int x; struct P *next; };
int v[4];

int calc(int a, int b, struct P *p)
{
    int r = a ? b : a + b * 2 - a / 3 % 4;
    r = (a << 2) >> 1 | (b & 3) ^ ~a;
    r = a < b && b <= 4 || a > 2 && b >= 1 || a == b || a != b;
    r += v[a & 3] + p->x + (*p).x + (int) sizeof (struct P) + (int) sizeof r;
    r = -a + +b + !a;
    r = (a++, b--, ++a, --b);
    /* Adjacent strings join before the subscript applies, so [1] picks 'b' from "abcd". */
    r = "ab" "cd"[1] + 'x';
    return r;
}
