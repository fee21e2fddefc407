/* Two prototypes of one function disagree on the parameter type, int against char pointer. */
int f(int x);
int f(char *p);
