/* A union takes one value, for its first member. */
union either { int whole; char part; };
union either value = { 1, 2 };
