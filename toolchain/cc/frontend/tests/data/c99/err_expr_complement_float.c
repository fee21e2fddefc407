/* The ~ operator needs an integer operand, so 2.5 is an error. */
int x;
void f(void)
{
    ~x;
    ~2.5;
}
