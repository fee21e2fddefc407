/* A cast to int needs a scalar operand, so x qualifies and s does not. */
struct S { int m; } s;
int x;
void f(void)
{
    x = (int)x;
    x = (int)s;
}
