/* The dot operator needs a structure or union on its left, not an int. */
struct point { int x; int y; };
int plain;
void step(void)
{
    plain + 1;
    plain.x;
}
