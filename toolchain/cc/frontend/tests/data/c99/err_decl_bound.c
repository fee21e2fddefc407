/* A constant array bound must be greater than zero, so 0 is an error. */
int ok;
int z[0];
