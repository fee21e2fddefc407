/* A structure does not convert to int, even when its sole member is one. */
struct S { int m; } s;
int x;
void f(void)
{
    x = 1;
    x = s;
}
