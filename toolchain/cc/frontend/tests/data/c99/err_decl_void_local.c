/* An object cannot have type void, which is incomplete and has no size. */
int ok;
int outer(void)
{
    void local;
    return 0;
}
