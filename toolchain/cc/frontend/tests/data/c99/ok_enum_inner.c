/* The enumerator T may hide the file-scope typedef because it sits in an inner scope. */
typedef int T;
int f(void)
{
    enum E { T, U = 4 };
    return U;
}
