/* A static pointer takes 0 or an address, not another integer. */
int *where = 5;
