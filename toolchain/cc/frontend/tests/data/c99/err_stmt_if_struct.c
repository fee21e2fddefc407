/* The condition of an if must be a scalar. */
struct flags { int ready; } state;
int count;

void check(void)
{
    if (state) count = 1; }
