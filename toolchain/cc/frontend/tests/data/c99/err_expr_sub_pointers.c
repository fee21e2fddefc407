/* Pointer subtraction requires compatible pointed-to types; int and char differ. */
int *p;
char *c;
void f(void)
{
    p - p;
    p - c;
}
