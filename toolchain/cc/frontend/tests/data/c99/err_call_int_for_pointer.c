/* The parameter takes the address of an int, not the integer 5. */
void clear(int *where);
int count;
void step(void)
{
    clear(&count);
    clear(5);
}
