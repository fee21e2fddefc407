/* Structure U has a body and so a size; T is incomplete and has none. */
struct T;
struct U { int m; };
int x;
void f(void)
{
    x = sizeof(struct U);
    x = sizeof(struct T);
}
