/* Unary * needs a pointer operand, which p is and x is not. */
int x;
int *p;
void f(void)
{
    *p;
    *x;
}
