/* Redefines a typedef name in the same scope as a different type. */
typedef int T;
typedef char T;
