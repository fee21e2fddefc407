/* Combines inline, _Bool and long long with declarations after statements and in a for head. */
static inline int twice(int x) { return 2 * x; }
_Bool flag = 1;
long long big = 1234567890123LL;
unsigned long long ubig = 0xFFFFFFFFFFFFULL;

int mixed(int n)
{
    int a = n;
    a = twice(a);
    int b = a + 1;
    for (int i = 0; i < b; i++)
        a += i;
    _Bool odd = a & 1;
    return odd ? a : b;
}
