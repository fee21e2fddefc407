/* The plus sign is followed by a semicolon instead of its right operand. */
int x;
int f(int a)
{
    x = a + ;
    return x;
}
