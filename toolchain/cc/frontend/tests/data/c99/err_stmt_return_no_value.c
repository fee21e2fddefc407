/* A function that returns int must return a value. */
int answer(void)
{
    return; }
