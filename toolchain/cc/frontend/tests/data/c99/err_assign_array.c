/* An array element can be assigned, but a whole array cannot. */
int a[3];
int b[3];
void f(void)
{
    a[0] = 1;
    a = b;
}
