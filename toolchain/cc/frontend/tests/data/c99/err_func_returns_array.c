/* The typedef hides an array return type, which a function cannot have. */
typedef int A[3];
A f(void)
{
}
