/* Declares one file-scope name with two incompatible types, int and char. */
int a;
char a;
