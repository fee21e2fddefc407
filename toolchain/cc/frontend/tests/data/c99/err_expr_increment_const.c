/* Increment modifies its operand, so the const object k is refused. */
int x;
const int k = 1;
void f(void)
{
    ++x;
    ++k;
}
