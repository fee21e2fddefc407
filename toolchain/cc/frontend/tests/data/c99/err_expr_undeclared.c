/* An identifier must be declared before an expression uses it; missing is not. */
int x;
void f(void)
{
    x + 1;
    x + missing;
}
