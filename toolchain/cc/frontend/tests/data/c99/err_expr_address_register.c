/* A register variable can be read, but its address cannot be taken. */
void f(void)
{
    register int r;
    r + 1;
    &r;
}
