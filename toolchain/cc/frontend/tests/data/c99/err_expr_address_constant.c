/* The & operator needs an lvalue: x is one, the constant 5 is not. */
int x;
void f(void)
{
    &x;
    &5;
}
