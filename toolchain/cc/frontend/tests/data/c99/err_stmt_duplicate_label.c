/* Two labels of one name in a function. */
int count;

void twice(void)
{
again:
    count++;
again:
    count--;
}
