/* Returns a + b + 1 by way of nested blocks, one holding a static local. */
static int counter;
int sum(int a, int b)
{
    int total = 0;
    {
        int inner = 1;
        {
            static int calls;
            int deeper = 2;
        }
        total = inner + b + a;
    }
    {
        int other = 3;
    }
    return total;
}
void nothing(void)
{
}
