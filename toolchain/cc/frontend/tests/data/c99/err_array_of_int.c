/* Subscripting needs a pointer or array operand, which values gives and plain does not. */
int values[4];
int plain;
void step(void)
{
    values[2];
    plain[2];
}
