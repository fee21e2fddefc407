/* Declares a function whose ellipsis admits further arguments after one fixed int. */
int f(int a, ...);
