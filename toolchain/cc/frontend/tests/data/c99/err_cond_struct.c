/* The first operand of ?: must be scalar, which a structure is not. */
struct S { int m; } s;
int x;
void f(void)
{
    x = x ? 1 : 2;
    x = s ? 1 : 2;
}
