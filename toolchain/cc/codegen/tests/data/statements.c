// Statements of every kind the generator writes, for the in-process compile with stand-ins.
int24 g;

void Loops(int24 n)
{
    int24 i;
    int24 unused;
    for (i = 0; i < n; i++)
    {
        if (i == 3)
            continue;
        g = g + i;
    }
    while (n > 0)
    {
        int24 step = 2;
        n = n - step;
        if (n == 1)
            break;
    }
    do
    {
        g = g - 1;
    } while (g > 10);
    for (;;)
        break;
again:
    if (g != 0)
        g = 0;
    else
        goto again;
    return;
}
