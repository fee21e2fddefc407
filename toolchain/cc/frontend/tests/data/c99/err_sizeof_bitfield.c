/* The sizeof operator accepts the ordinary member g but not the bit field f. */
struct B { int f : 3; int g; } b;
int x;
void f(void)
{
    x = sizeof(b.g);
    x = sizeof(b.f);
}
