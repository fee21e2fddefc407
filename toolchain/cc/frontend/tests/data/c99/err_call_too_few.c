/* Passes one argument where the prototype requires two. */
int scale(int value, int factor);
int result;
void step(void)
{
    result = 1;
    scale(result);
}
