/* A member reference must name a declared member; point has no z. */
struct point { int x; int y; };
struct point origin;
void step(void)
{
    origin.x;
    origin.z;
}
