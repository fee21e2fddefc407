/* Constant 0 converts to a null pointer; 1 needs a cast. */
int *p;
void f(void)
{
    p = 0;
    p = 1;
}
