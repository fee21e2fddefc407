/* A static object's initializer must be a constant. */
int source;
int copy = source;
