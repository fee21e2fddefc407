/* Defines a function in the old style, its parameter typed between list and body. */
int f(a)
int a;
{
    return a;
}
