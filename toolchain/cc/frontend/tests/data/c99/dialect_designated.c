/* Initializes a structure by designators, so p.x is 1 and p.y is 2. */
struct P { int x, y; };
struct P p = { .x = 1, .y = 2 };
