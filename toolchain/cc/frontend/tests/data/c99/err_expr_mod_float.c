/* Both operands of % must be integers, so 2.5 is an error. */
int x;
void f(void)
{
    x % 3;
    x % 2.5;
}
