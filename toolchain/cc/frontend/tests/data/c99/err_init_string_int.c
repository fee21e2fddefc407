/* A string initializes only an array of characters. */
int letters[] = "abc";
