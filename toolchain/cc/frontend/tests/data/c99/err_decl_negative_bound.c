/* A constant array bound must be positive, so -2 is an error. */
int ok;
int n[-2];
