/* A declaration may carry static or extern, but not both. */
int ok;
static extern int b;
