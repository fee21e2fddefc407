/* Parameters share one scope, so the second a redeclares the first. */
int g;
void f(int a,
       int a)
{
}
