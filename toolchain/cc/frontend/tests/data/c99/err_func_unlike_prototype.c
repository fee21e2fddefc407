/* The definition takes long where the earlier prototype has int, so the types conflict. */
int f(int a);
int f(long a)
{
    return 0;
}
