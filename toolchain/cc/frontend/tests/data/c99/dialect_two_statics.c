/* Repeats a static tentative definition; C merges the two into one object. */
static int s;
static int s;
